#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include <unistd.h>

namespace lw::test {

std::string shellQuoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

namespace {

// What the stream holds, up to a read that fails: a file of /proc whose process is reaped as it is
// read fails with ESRCH, which the stream buffer throws; the stream's << turns it into a state.
std::string readAll(std::ifstream& in)
{
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    return std::move(text).str();
}

} // namespace

std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return readAll(in);
}

std::string slurpNeeded(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    EXPECT_TRUE(in) << p.string();
    return readAll(in);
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
    // Read a line at a time through the stream, which turns a failed read into a state: a process
    // that is being reaped fails the read of its status (ESRCH) midway, and a stream buffer read
    // whole would throw that out of the test.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool read = false;
    for (std::string line; std::getline(status, line);) {
        read = true;
        if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos)
            return true;
        // SIGKILL is signal 9: bit 8 of the pending masks, in hexadecimal.
        if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
            (std::strtoull(line.c_str() + 7, nullptr, 16) & (1ull << 8)) != 0)
            return true;
    }
    // Gone, or going while it was read.
    return !read || status.bad();
}

} // namespace lw::test
