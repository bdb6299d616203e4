/*
 * Checks that replaceFile and SafeFileWriter change a file's content whole or not at all, working
 * in a fresh folder from TempDir and using names() to show that no extra entry is left there. A
 * writer is used as open, then any number of write calls, then commit, and error() gives the
 * reason when a step fails. inPlace() reports that the writer writes the target itself; the tests
 * expect this for a device and for a folder whose creation function refuses. The failing creation
 * functions set errno and return -1, and the tests check how each errno reaches error() or changes
 * the path the writer takes.
 */
#include "core/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/file_size_limit.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace zembo {
namespace {

namespace fs = std::filesystem;
using testing::FileSizeLimit;
using testing::readFile;
using testing::TempDir;

// The stream is a temporary, so it is flushed and closed at the end of this statement, before any
// following line reads the file.
void spit(const fs::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}

class SafeFile : public ::testing::Test {
  protected:
    // The names in the folder, so a test can see that no temporary file is
    // left behind.
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(dir_)) {
            n.push_back(e.path().filename().string());
        }
        // Directory iteration has no fixed order; sorting lets tests compare against a literal
        // vector.
        std::sort(n.begin(), n.end());
        return n;
    }

    TempDir tmp_;
    // Initialised from tmp_, which works only because tmp_ is declared first and so is constructed
    // first.
    const fs::path dir_ = tmp_.path();
};

TEST_F(SafeFile, NewAndExistingFilesGetTheWholeContent) {
    const fs::path target = dir_ / "a.hex";
    EXPECT_EQ(replaceFile(target, "first"), std::error_code());
    EXPECT_EQ(readFile(target), "first");
    // Gives the file a mode (0640) that a newly created file would not normally get, so the next
    // replace must carry the old mode over.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(replaceFile(target, "second, longer"), std::error_code());
    EXPECT_EQ(readFile(target), "second, longer");
    // Masking with perms::all keeps only the permission bits for the comparison.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Empty content is a valid save that gives an empty file, not an error.
    EXPECT_EQ(replaceFile(target, ""), std::error_code());
    EXPECT_EQ(readFile(target), "");
    EXPECT_EQ(names(), std::vector<std::string>{"a.hex"});
}

// A symlink target is followed: the linked file gets the new bytes and the link itself is neither
// replaced by a regular file nor left with a temporary beside it.
TEST_F(SafeFile, LinkStaysALinkAndItsFileIsReplaced) {
    const fs::path real = dir_ / "real.hex";
    const fs::path link = dir_ / "link.hex";
    spit(real, "old");
    fs::create_symlink(real, link);
    EXPECT_EQ(replaceFile(link, "new"), std::error_code());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(real), "new");
    EXPECT_EQ(names(), (std::vector<std::string>{"link.hex", "real.hex"}));
}

TEST_F(SafeFile, TwoSavesAtOnceNeverMix) {
    // Two programs saving the same file at the same moment: each writes a
    // file of its own, and the one that commits last wins whole.
    const fs::path target = dir_ / "DefaultW.dat";
    spit(target, "old");
    const std::string a(100000, 'a');
    const std::string b(70000, 'b');
    // Both writers are open on the same target at once and their writes interleave, 50000 bytes of
    // a, then all of b, then the rest of a.
    SafeFileWriter first;
    SafeFileWriter second;
    ASSERT_TRUE(first.open(target));
    ASSERT_TRUE(second.open(target));
    ASSERT_TRUE(first.write(a.substr(0, 50000)));
    ASSERT_TRUE(second.write(b));
    ASSERT_TRUE(first.write(a.substr(50000)));
    // Before any commit the target still holds its old bytes, however much has been written.
    EXPECT_EQ(readFile(target), "old");
    ASSERT_TRUE(second.commit());
    EXPECT_EQ(readFile(target), b);
    ASSERT_TRUE(first.commit());
    // The first writer committed last, so its 100000 bytes win, with nothing of b's shorter
    // content mixed in.
    EXPECT_EQ(readFile(target), a);
    EXPECT_EQ(names(), std::vector<std::string>{"DefaultW.dat"});
}

TEST_F(SafeFile, AbandonedOrFailedSaveKeepsTheOldFile) {
    const fs::path target = dir_ / "keep.bin";
    spit(target, "the old file");
    {
        SafeFileWriter w;
        ASSERT_TRUE(w.open(target));
        ASSERT_TRUE(w.write("never committed"));
    }
    EXPECT_EQ(readFile(target), "the old file");
    {
        // The size limit holds only inside this block, so a 5000-byte save over a 1000-byte limit
        // fails with file_too_large.
        FileSizeLimit limit(1000);
        const std::error_code ec = replaceFile(target, std::string(5000, 'x'));
        EXPECT_EQ(ec, std::errc::file_too_large);
    }
    EXPECT_EQ(readFile(target), "the old file");
    EXPECT_EQ(names(), std::vector<std::string>{"keep.bin"});
}

TEST_F(SafeFile, TargetsThatCannotBeWritten) {
    struct Case {
        const char* what;
        fs::path target;
        std::errc error;
    };
    const Case cases[] = {
        {"a folder", dir_, std::errc::is_a_directory},
        {"a missing folder", dir_ / "no" / "such" / "file", std::errc::no_such_file_or_directory},
        {"no name", fs::path(), std::errc::no_such_file_or_directory},
    };
    // Each target fails already at open, with the listed reason, and commit after a failed open
    // returns false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SafeFileWriter w;
        EXPECT_FALSE(w.open(c.target));
        EXPECT_EQ(w.error(), c.error);
        EXPECT_FALSE(w.commit());
    }
    // The folder passed as a target is still a folder and nothing was created in it.
    EXPECT_TRUE(fs::is_directory(dir_));
    EXPECT_TRUE(names().empty());
}

TEST_F(SafeFile, LongestFileNameCanBeReplaced) {
    // The temporary name must fit the folder's limit as well.
    const fs::path target = dir_ / std::string(255, 'n');
    spit(target, "old");
    ASSERT_EQ(readFile(target), "old");
    EXPECT_EQ(replaceFile(target, "new"), std::error_code());
    EXPECT_EQ(readFile(target), "new");
    // Exactly one entry proves the save of a 255-character name left no temporary behind.
    EXPECT_EQ(names().size(), 1u);
}

TEST_F(SafeFile, DeviceIsWrittenInPlace) {
    SafeFileWriter w;
    ASSERT_TRUE(w.open("/dev/null"));
    // A character device is written in place rather than replaced.
    EXPECT_TRUE(w.inPlace());
    EXPECT_TRUE(w.write("gone"));
    EXPECT_TRUE(w.commit()) << w.error().message();
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    // After commit /dev/null is still a character device, so no regular file was moved over it.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A folder that takes no new file, for root too.
int folderRefuses(const char*, unsigned) {
    // Fails the way a C call does, -1 with errno set; EACCES reaches error() as permission_denied.
    errno = EACCES;
    return -1;
}
int diskIsFull(const char*, unsigned) {
    // ENOSPC reaches error() as no_space_on_device.
    errno = ENOSPC;
    return -1;
}

TEST_F(SafeFile, FileInAFolderThatTakesNoNewFile) {
    const fs::path target = dir_ / "shared.hex";
    // The old content is longer than the new, so reading back "new" also shows that writing in
    // place cut off the old tail.
    spit(target, "the old, longer content");
    const auto inode = [&] {
        struct stat st {};
        ::stat(target.c_str(), &st);
        return st.st_ino;
    };
    const auto before = inode();
    {
        // The file may be written: it is, in place.
        SafeFileWriter w(folderRefuses);
        ASSERT_TRUE(w.open(target)) << w.error().message();
        EXPECT_TRUE(w.inPlace());
        ASSERT_TRUE(w.write("new"));
        ASSERT_TRUE(w.commit());
    }
    EXPECT_EQ(readFile(target), "new");
    // The same inode shows the file was written in place, not replaced by a new one.
    EXPECT_EQ(inode(), before);
    {
        // A new file cannot be made there at all.
        SafeFileWriter w(folderRefuses);
        // A name that does not exist yet cannot be written in place, so the refusal ends the save.
        EXPECT_FALSE(w.open(dir_ / "other.hex"));
        EXPECT_EQ(w.error(), std::errc::permission_denied);
    }
    {
        // Any other reason stops the save and keeps the old file.
        SafeFileWriter w(diskIsFull);
        // Only a refusal for permission leads to writing in place; any other errno ends open with
        // that reason.
        EXPECT_FALSE(w.open(target));
        EXPECT_EQ(w.error(), std::errc::no_space_on_device);
    }
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"shared.hex"});
}

TEST_F(SafeFile, WritableFileInAReadOnlyFolder) {
    if (::geteuid() == 0) {
        // Root ignores a folder's write bits, so the read-only folder below would not refuse
        // anything.
        GTEST_SKIP() << "root writes into every folder";
    }
    const fs::path target = dir_ / "shared.hex";
    spit(target, "old");
    // The folder keeps read and search rights but loses write, so no new entry can be made in it.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    // An existing writable file in that folder is still saved, in place.
    EXPECT_EQ(replaceFile(target, "new"), std::error_code());
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(replaceFile(dir_ / "new.hex", "x"), std::errc::permission_denied);
    fs::permissions(target, fs::perms::owner_read);
    // With both the folder and the file closed to writing, the save fails and the old content
    // stays.
    EXPECT_EQ(replaceFile(target, "newer"), std::errc::permission_denied);
    EXPECT_EQ(readFile(target), "new");
}

}  // namespace
}  // namespace zembo
