// zembo-cli starts without Qt: loading Qt and the ICU behind it would cost
// the file commands more than their work. Only identify loads Qt, through
// the serial port module.

#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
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

// The DT_NEEDED entries of an ELF file of this machine's byte order, found
// through the section headers.
template <typename Ehdr, typename Shdr, typename Dyn>
std::vector<std::string> neededEntries(const std::string& image) {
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
            if (entry.d_tag == DT_NEEDED && name < image.size() && end != std::string::npos) {
                names.push_back(image.substr(name, end - name));
            }
        }
    }
    return names;
}

std::vector<std::string> neededLibraries(const char* path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::string image(static_cast<std::size_t>(std::max<std::streamoff>(f.tellg(), 0)), '\0');
    f.seekg(0);
    f.read(image.data(), static_cast<std::streamsize>(image.size()));
    if (image.size() <= EI_CLASS || image.compare(0, SELFMAG, ELFMAG) != 0) {
        ADD_FAILURE() << path << " is no ELF file";
        return {};
    }
    if (image[EI_CLASS] == ELFCLASS64) {
        return neededEntries<Elf64_Ehdr, Elf64_Shdr, Elf64_Dyn>(image);
    }
    return neededEntries<Elf32_Ehdr, Elf32_Shdr, Elf32_Dyn>(image);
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

const auto qtOrIcu = AnyOf(StartsWith("libQt"), StartsWith("libicu"));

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

}  // namespace
}  // namespace zembo::test
