#include "station/database.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <string_view>

#include "core/calendar_time.h"
#include "station/libpq_api.h"

namespace zembo::station {

namespace {

struct Span {
    std::size_t from, to;  // [from, to) of a password in the URL
};

bool startsWithNoCase(const std::string& text, std::size_t at, const std::string& word) {
    if (text.size() - at < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) {
            return false;
        }
    }
    return true;
}

// Where passwords sit in a connection string: the user:password@ of a URL,
// and every password=… (a URL's query or the keyword form). A password may
// hold any character, '@', '/', '?' and '#' too: the URL's password runs to
// its last '@', and a value to the next '&' (query) or blank (keyword form).
std::vector<Span> passwordSpans(const std::string& url) {
    std::vector<Span> spans;
    const std::size_t scheme = url.find("://");
    if (scheme != std::string::npos) {
        const std::size_t from = scheme + 3;
        const std::size_t firstAt = url.find('@', from);
        const std::size_t colon = url.find(':', from);
        if (firstAt != std::string::npos && colon < firstAt) {
            spans.push_back({colon + 1, url.rfind('@')});
        }
    }
    for (std::size_t i = 0; i < url.size(); ++i) {
        const bool boundary = i == 0 || url[i - 1] == '?' || url[i - 1] == '&' ||
                              std::isspace(static_cast<unsigned char>(url[i - 1]));
        if (!boundary || !startsWithNoCase(url, i, "password")) {
            continue;
        }
        std::size_t v = i + 8;
        while (v < url.size() && url[v] == ' ') {
            ++v;
        }
        if (v >= url.size() || url[v] != '=') {
            continue;
        }
        ++v;
        while (v < url.size() && url[v] == ' ') {
            ++v;
        }
        std::size_t end = v;
        if (v < url.size() && url[v] == '\'') {
            end = v + 1;
            while (end < url.size() && url[end] != '\'') {
                end += url[end] == '\\' ? 2 : 1;
            }
            end = std::min(url.size(), end + 1);
        } else {
            while (end < url.size() && url[end] != '&' &&
                   !std::isspace(static_cast<unsigned char>(url[end]))) {
                ++end;
            }
        }
        spans.push_back({v, end});
    }
    std::sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.from < b.from; });
    return spans;
}

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// `text`, then its pieces between the separators of a URL, longest first.
std::vector<std::string> withPieces(const std::string& text) {
    std::vector<std::string> pieces{text};
    std::size_t from = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() ||
            std::string_view(":@/?#&").find(text[at]) != std::string_view::npos) {
            if (at > from && at - from < text.size()) {
                pieces.push_back(text.substr(from, at - from));
            }
            from = at + 1;
        }
    }
    std::sort(pieces.begin() + 1, pieces.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return pieces;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) {
        return;
    }
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

}  // namespace

std::string maskPassword(const std::string& url) {
    std::string out;
    std::size_t copied = 0;
    for (const Span& s : passwordSpans(url)) {
        if (s.from < copied) {
            // Overlapping spans: mask up to the end of both.
            copied = std::max(copied, s.to);
            continue;
        }
        out += url.substr(copied, s.from - copied);
        out += "***";
        copied = s.to;
    }
    out += url.substr(copied);
    return out;
}

std::string scrubPassword(const std::string& text, const std::string& url) {
    std::string out = text;
    replaceAll(out, url, maskPassword(url));
    for (const Span& s : passwordSpans(url)) {
        std::string raw = url.substr(s.from, s.to - s.from);
        if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
            raw = raw.substr(1, raw.size() - 2);
        }
        // Very short passwords would mask ordinary words of the message;
        // they still never appear in the URL shown. A password holding a
        // URL's separators may be split by libpq's reading of the URL and
        // quoted in pieces.
        for (const std::string& form : {raw, percentDecoded(raw)}) {
            for (const std::string& piece : withPieces(form)) {
                if (piece.size() >= 3) {
                    replaceAll(out, piece, "***");
                }
            }
        }
    }
    return out;
}

std::string utcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::tm tm = utcCalendarTime(now);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::unique_ptr<Database> openDatabase(const std::string& url, const std::filesystem::path& dataDir,
                                       const Holder& holder, MissingFile missing) {
    if (url.empty()) {
        return openSqlite(dataDir / kDefaultDatabaseFile, holder, missing);
    }
    if (url.starts_with("sqlite:")) {
        return openSqlite(url.substr(7), holder, missing);
    }
    if (url.find("://") == std::string::npos && url.find('=') == std::string::npos) {
        return openSqlite(url, holder, missing);
    }
    // libpq decides what it would connect to; what it cannot read is no
    // file name either.
    std::string why;
    try {
        why = connectionStringError(url);
    } catch (const DatabaseError& e) {
        throw DatabaseError("PostgreSQL " + maskPassword(url) + ": " + e.what());
    }
    if (!why.empty()) {
        throw DatabaseError("not a database this station knows: " + maskPassword(url) + " (" +
                            scrubPassword(why, url) +
                            "; postgresql://…, host=… dbname=…, sqlite:FILE or a file)");
    }
    return openPostgres(url, holder);
}

}  // namespace zembo::station
