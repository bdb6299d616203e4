#include <gtest/gtest.h>

#include "station/database.h"

namespace zembo::station {
namespace {

TEST(MaskPassword, EveryPlaceAPasswordCanStand) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"postgresql://line:s3cret@db.example/zembo", "postgresql://line:***@db.example/zembo"},
        {"postgres://line:p%40ss@db:5433/zembo?sslmode=require",
         "postgres://line:***@db:5433/zembo?sslmode=require"},
        // '@' inside the password: the last one before the host ends it.
        {"postgresql://line:a@b@db/zembo", "postgresql://line:***@db/zembo"},
        // Any character a password may hold: it runs to the last '@'.
        {"postgresql://line:a?b@db/zembo", "postgresql://line:***@db/zembo"},
        {"postgresql://line:a#b@db/zembo", "postgresql://line:***@db/zembo"},
        {"postgresql://line:a/b@db/zembo", "postgresql://line:***@db/zembo"},
        {"postgresql://line:a/b?c#d@e@db/zembo", "postgresql://line:***@db/zembo"},
        {"postgresql://db/zembo?password=a#b/c&user=line",
         "postgresql://db/zembo?password=***&user=line"},
        {"host=db password='a b#c@d/e?f' dbname=zembo", "host=db password=*** dbname=zembo"},
        {"postgresql://line@db/zembo", "postgresql://line@db/zembo"},
        {"postgresql://db/zembo?user=line&password=s3cret&sslmode=require",
         "postgresql://db/zembo?user=line&password=***&sslmode=require"},
        {"postgresql:///zembo?host=/run/pg&PASSWORD=s3cret",
         "postgresql:///zembo?host=/run/pg&PASSWORD=***"},
        {"host=db user=line password=s3cret dbname=zembo",
         "host=db user=line password=*** dbname=zembo"},
        {"host=db password = 'with space' dbname=zembo", "host=db password = *** dbname=zembo"},
        {"/var/lib/zembo/station.db", "/var/lib/zembo/station.db"},
        // Only a password key counts, not a key that ends in one.
        {"host=db oldpassword=x", "host=db oldpassword=x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(maskPassword(c.url), c.shown) << c.url;
    }
}

TEST(MaskPassword, ScrubRemovesThePasswordFromAnyMessage) {
    const std::string url = "postgresql://line:p%40ss-word@db/zembo";
    const std::string message =
        "cannot reach " + url + ": password authentication failed (p@ss-word, p%40ss-word)";
    const std::string scrubbed = scrubPassword(message, url);
    EXPECT_EQ(scrubbed,
              "cannot reach postgresql://line:***@db/zembo: password authentication failed (***, "
              "***)");
}

}  // namespace
}  // namespace zembo::station
