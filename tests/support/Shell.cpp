#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

namespace lw::test {

std::string shellQuoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string slurpNeeded(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    EXPECT_TRUE(in) << p.string();
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path scratchFolder(const std::string& prefix)
{
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        if (c == '/')
            c = '-';
    return std::filesystem::temp_directory_path() / (prefix + name + "-" + std::to_string(::getpid()));
}

bool ended(pid_t pid)
{
    const std::string status = slurp("/proc/" + std::to_string(pid) + "/status");
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos)
            return true;
        // SIGKILL is signal 9: bit 8 of the pending masks, in hexadecimal.
        if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
            (std::strtoull(line.c_str() + 7, nullptr, 16) & (1ull << 8)) != 0)
            return true;
    }
    return status.empty();
}

} // namespace lw::test
