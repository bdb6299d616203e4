// zembo-cli starts without Qt: loading Qt and the ICU behind it would cost
// the file commands more than their work. Only identify loads Qt, through
// the serial port module. The same holds for libftdi1 and the libusb and
// libudev behind it: only a box command that looks for the box's USB chip
// loads them. And for libpq with the TLS, Kerberos and LDAP libraries behind
// it: only a station database on a PostgreSQL server loads them.

#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace zembo::test {
namespace {

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::Not;
using ::testing::StartsWith;

template <typename T>
bool readAt(const std::string& image, std::size_t offset, T& out) {
    if (offset > image.size() || image.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(&out, image.data() + offset, sizeof(T));
    return true;
}

// The string entries of one tag (DT_NEEDED, DT_RUNPATH …) in the dynamic
// section of an ELF file of this machine's byte order, found through the
// section headers.
template <typename Ehdr, typename Shdr, typename Dyn>
std::vector<std::string> dynamicStrings(const std::string& image, int64_t tag) {
    std::vector<std::string> names;
    Ehdr header{};
    if (!readAt(image, 0, header) || header.e_shentsize != sizeof(Shdr)) {
        return names;
    }
    auto section = [&](std::size_t index, Shdr& out) {
        return index < header.e_shnum && readAt(image, header.e_shoff + index * sizeof(Shdr), out);
    };
    Shdr dynamic{};
    for (std::size_t i = 0; section(i, dynamic); ++i) {
        Shdr strings{};
        if (dynamic.sh_type != SHT_DYNAMIC || !section(dynamic.sh_link, strings)) {
            continue;
        }
        Dyn entry{};
        for (std::size_t at = dynamic.sh_offset; at < dynamic.sh_offset + dynamic.sh_size &&
                                                 readAt(image, at, entry) && entry.d_tag != DT_NULL;
             at += sizeof(Dyn)) {
            const std::size_t name = strings.sh_offset + entry.d_un.d_val;
            const std::size_t end = image.find('\0', name);
            if (entry.d_tag == tag && name < image.size() && end != std::string::npos) {
                names.push_back(image.substr(name, end - name));
            }
        }
    }
    return names;
}

std::vector<std::string> dynamicStrings(const char* path, int64_t tag) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::string image(static_cast<std::size_t>(std::max<std::streamoff>(f.tellg(), 0)), '\0');
    f.seekg(0);
    f.read(image.data(), static_cast<std::streamsize>(image.size()));
    if (image.size() <= EI_CLASS || image.compare(0, SELFMAG, ELFMAG) != 0) {
        ADD_FAILURE() << path << " is no ELF file";
        return {};
    }
    if (image[EI_CLASS] == ELFCLASS64) {
        return dynamicStrings<Elf64_Ehdr, Elf64_Shdr, Elf64_Dyn>(image, tag);
    }
    return dynamicStrings<Elf32_Ehdr, Elf32_Shdr, Elf32_Dyn>(image, tag);
}

std::vector<std::string> neededLibraries(const char* path) {
    return dynamicStrings(path, DT_NEEDED);
}

// Every library the dynamic loader maps before main, dependencies of
// dependencies included, as the loader itself lists them for ldd.
std::vector<std::string> librariesLoadedAtStart(const char* program) {
    const std::string command = std::string("LD_TRACE_LOADED_OBJECTS=1 '") + program + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<std::string> names;
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << program;
        return names;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        const std::size_t begin = text.find_first_not_of(" \t");
        if (begin != std::string::npos) {
            names.push_back(text.substr(begin, text.find_first_of(" \t\n", begin) - begin));
        }
    }
    EXPECT_EQ(::pclose(pipe), 0);
    return names;
}

// Every library the loader maps during a whole run of zembo-cli with the
// shell-quoted `args`, those a command loads on demand included, as glibc's
// loader reports them under LD_DEBUG=files.
std::vector<std::string> librariesLoadedByRun(const std::string& args) {
    const std::string command =
        std::string("LD_DEBUG=files '") + ZEMBO_CLI_PATH + "' " + args + " 2>&1 >/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<std::string> names;
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return names;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        const std::size_t at = text.find("file=");
        if (at != std::string::npos) {
            const std::size_t begin = at + 5;
            names.push_back(text.substr(begin, text.find_first_of(" \t\n", begin) - begin));
        }
    }
    ::pclose(pipe);
    return names;
}

const auto qtOrIcu = AnyOf(StartsWith("libQt"), StartsWith("libicu"));
const auto usbStack = AnyOf(StartsWith("libftdi"), StartsWith("libusb"), StartsWith("libudev"));
// Qt's serial port brings libudev too.
const auto ftdiOrLibusb = AnyOf(StartsWith("libftdi"), StartsWith("libusb"));
const auto postgresClient = AnyOf(StartsWith("libpq"), StartsWith("libgnutls"),
                                  StartsWith("libgssapi"), StartsWith("libldap"));

TEST(StartupLibraries, ZemboCliNeedsNoQt) {
    const std::vector<std::string> needed = neededLibraries(ZEMBO_CLI_PATH);
    ASSERT_THAT(needed, Contains(StartsWith("libc.so")));
    EXPECT_THAT(needed, Each(Not(qtOrIcu)));
}

TEST(StartupLibraries, NothingLoadedBeforeMainIsQtOrIcu) {
    const std::vector<std::string> loaded = librariesLoadedAtStart(ZEMBO_CLI_PATH);
    ASSERT_THAT(loaded, Contains(StartsWith("libc.so")));
    EXPECT_THAT(loaded, Each(Not(qtOrIcu)));
}

// The same reader sees Qt where it is, so the checks above cannot pass for
// want of reading anything.
TEST(StartupLibraries, TheSerialPortModuleCarriesQt) {
    const std::vector<std::string> needed = neededLibraries(ZEMBO_SERIAL_MODULE_PATH);
    EXPECT_THAT(needed, Contains(StartsWith("libQt6SerialPort.so")));
    EXPECT_THAT(needed, Contains(StartsWith("libQt6Core.so")));
}

TEST(StartupLibraries, NoUsbLibraryIsNeededOrLoadedBeforeMain) {
    EXPECT_THAT(neededLibraries(ZEMBO_CLI_PATH), Each(Not(usbStack)));
    const std::vector<std::string> loaded = librariesLoadedAtStart(ZEMBO_CLI_PATH);
    ASSERT_THAT(loaded, Contains(StartsWith("libc.so")));
    EXPECT_THAT(loaded, Each(Not(usbStack)));
}

TEST(StartupLibraries, NoDatabaseClientIsNeededOrLoadedBeforeMain) {
    EXPECT_THAT(neededLibraries(ZEMBO_CLI_PATH), Each(Not(postgresClient)));
    const std::vector<std::string> loaded = librariesLoadedAtStart(ZEMBO_CLI_PATH);
    ASSERT_THAT(loaded, Contains(StartsWith("libc.so")));
    EXPECT_THAT(loaded, Each(Not(postgresClient)));
}

// The server need not exist: the library is loaded to try it.
TEST(StartupLibraries, AStationOnAPostgresServerLoadsLibpqWhenItOpensTheDatabase) {
    const std::vector<std::string> loaded = librariesLoadedByRun(
        "station report --db 'postgresql://line@/zembo?host=/nonexistent/zembo-no-server'");
    EXPECT_THAT(loaded, Contains(StartsWith("libpq.so")));
}

// An empty entry in the run path stands for the current directory: the
// loader would search it for every library, first, wherever the program is
// started from.
TEST(StartupLibraries, RunPathHasNoEmptyEntry) {
    for (const int64_t tag : {int64_t{DT_RUNPATH}, int64_t{DT_RPATH}}) {
        for (const std::string& path : dynamicStrings(ZEMBO_CLI_PATH, tag)) {
            EXPECT_EQ(path.find("::"), std::string::npos) << path;
            EXPECT_FALSE(path.empty() || path.front() == ':' || path.back() == ':') << path;
        }
    }
}

struct CommandLibraries {
    const char* name;
    // "DIR" stands for a folder holding IMAGE.hex.
    std::string args;
    bool usb;
    bool qt;
};

class StartupLibrariesOfCommand : public ::testing::TestWithParam<CommandLibraries> {
  protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zembo-libs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        std::ofstream(dir_ / "IMAGE.hex") << ":0400000001020304F2\n:00000001FF\n";
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string args() const {
        std::string text = GetParam().args;
        for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) {
            text.replace(at, 3, "'" + dir_.string() + "'");
        }
        return text;
    }

  private:
    std::filesystem::path dir_;
};

// The commands that load a library prove that the run's list shows what
// is loaded on demand.
TEST_P(StartupLibrariesOfCommand, LoadsTheUsbAndQtLibrariesOnlyWhenItUsesThem) {
    const CommandLibraries& c = GetParam();
    const std::vector<std::string> loaded = librariesLoadedByRun(args());
    ASSERT_THAT(loaded, Contains(StartsWith("libc.so")));
    if (c.usb) {
        EXPECT_THAT(loaded, Contains(StartsWith("libftdi1.so")));
    } else if (c.qt) {
        EXPECT_THAT(loaded, Each(Not(ftdiOrLibusb)));
    } else {
        EXPECT_THAT(loaded, Each(Not(usbStack)));
    }
    if (c.qt) {
        EXPECT_THAT(loaded, Contains(StartsWith("libQt6SerialPort.so")));
    } else {
        EXPECT_THAT(loaded, Each(Not(qtOrIcu)));
    }
    EXPECT_THAT(loaded, Each(Not(postgresClient)));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StartupLibrariesOfCommand,
    ::testing::Values(
        CommandLibraries{"Info", "info DIR/IMAGE.hex", false, false},
        CommandLibraries{"Convert", "convert DIR/IMAGE.hex DIR/OUT.s28 --to s2", false, false},
        CommandLibraries{"IdentifyOverUsb", "identify --port usb --data-dir DIR", true, false},
        CommandLibraries{"IdentifyOverASerialDevice", "identify --port /dev/null --data-dir DIR",
                         false, true}),
    [](const ::testing::TestParamInfo<CommandLibraries>& test) {
        return std::string(test.param.name);
    });

}  // namespace
}  // namespace zembo::test
