/*
 * Runs the command under test as a child process and gathers how it ended and what it printed.
 * CommandFixture owns a scratch folder per test; runCommand passes that folder to startCommand,
 * which builds the arguments and environment, forks and executes, and then runCommand waits and
 * reads the two output files back. Those files have fixed names within the folder, so runs that
 * overlap need scratch folders of their own.
 */
#include "RunCommand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lw::cli::test {

void writeScript(const std::filesystem::path& file, const std::string& body)
{
    // The temporary stream closes at the end of this statement, so the script is complete, and no
    // longer open for writing, before it can be executed.
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

CommandFixture::CommandFixture(const std::string& prefix) : dir(scratchFolder(prefix))
{
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "work");
}

CommandFixture::~CommandFixture() { std::filesystem::remove_all(dir); }

// An empty name gives the work folder itself, with a trailing slash.
std::string CommandFixture::path(const std::string& name) const { return (dir / "work" / name).string(); }

bool CommandFixture::shell(const std::string& line, std::string* said) const
{
    const std::filesystem::path out = dir / "shell.out";
    const std::string full = line + " >" + shellQuoted(out.string()) + " 2>&1 </dev/null";
    // A line that cannot be started or is ended by a signal counts as failed too, since its status
    // is not 0 either.
    const bool ok = std::system(full.c_str()) == 0;
    if (said)
        *said = slurp(out);
    return ok;
}

void CommandFixture::ffmpeg(const std::string& args) const
{
    std::string said;
    // A failed assertion returns from this helper alone; the calling test carries on.
    ASSERT_TRUE(shell("ffmpeg -nostdin -v error -y " + args, &said)) << args << ": " << said;
}

std::string inWork(std::string text, const std::filesystem::path& work)
{
    const std::string folder = work.string(), marker = kWork;
    // The search resumes after the inserted folder, so a folder whose own name held the marker
    // could not loop for ever: "{work}/in.png" with "/tmp/x/work" continues at index 11.
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + folder.size()))
        text.replace(at, marker.size(), folder);
    return text;
}

std::vector<std::string> inWork(std::vector<std::string> args, const std::filesystem::path& work)
{
    for (std::string& a : args)
        a = inWork(std::move(a), work);
    return args;
}

std::string argsLine(const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& a : args)
        line += (line.empty() ? "" : " ") + (a.empty() ? std::string("''") : a);
    return line;
}

pid_t startCommand(const std::vector<std::string>& args, const std::filesystem::path& scratch, const RunLimits& limits)
{
    std::vector<std::string> all = {LEAFWRIGHT_COMMAND};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of `all`, which must not grow or change from here until
    // the exec.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outFile = (scratch / "stdout").string(), errFile = (scratch / "stderr").string();
    // Names are compared up to and including the '=', so "PATH=/x" replaces PATH but not PATHEXT.
    // An inherited LSAN_OPTIONS is dropped in any build; a sanitized one adds it back below,
    // merged with the suppressions.
    const auto replaced = [&](const std::string& entry) {
        for (const std::string& e : limits.environment)
            if (entry.compare(0, e.find('=') + 1, e, 0, e.find('=') + 1) == 0)
                return true;
        return entry.rfind("LSAN_OPTIONS=", 0) == 0;
    };
    std::vector<std::string> env = limits.environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (!replaced(*e))
            env.emplace_back(*e);
#ifdef LW_SANITIZED
    // The PNG reader of OpenImageIO 2.4 jumps out of a read error past a string of its own; that
    // leak is the library's, and only it is let through.
    const std::filesystem::path suppressions = scratch / "lsan.supp";
    std::ofstream(suppressions) << "leak:PNGInput::PngReadCallback\n";
    const char* lsan = std::getenv("LSAN_OPTIONS");
    env.push_back("LSAN_OPTIONS=" + (lsan ? std::string(lsan) + ":" : std::string()) +
                  "suppressions=" + suppressions.string() + ":print_suppressions=0:fast_unwind_on_malloc=0");
#endif
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // A run that never ends is ended and shows as a signal.
        ::alarm(limits.hangSeconds);
#ifndef LW_SANITIZED
        if (limits.addressSpace != RLIM_INFINITY) {
            const rlimit space{limits.addressSpace, limits.addressSpace};
            ::setrlimit(RLIMIT_AS, &space);
        }
#endif
        // Set before the output files are opened, and it holds for them as well as for what the
        // command writes.
        if (limits.fileSize != RLIM_INFINITY) {
            const rlimit size{limits.fileSize, limits.fileSize};
            ::setrlimit(RLIMIT_FSIZE, &size);
        }
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Exit code 126 tells that the output could not be set up, 127 below that the command
        // could not be executed.
        if (in < 0 || out < 0 || err < 0)
            ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Runs after the redirection, so anything it prints lands in the caught files, and a code
        // it exits with reaches the caller as the command's.
        if (limits.inChild)
            limits.inChild();
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

Outcome runCommand(const std::vector<std::string>& args, const std::filesystem::path& scratch, const RunLimits& limits)
{
    const pid_t pid = startCommand(args, scratch, limits);
    const std::string outFile = (scratch / "stdout").string(), errFile = (scratch / "stderr").string();
    Outcome o;
    int status = 0;
    // Without a child to wait for, the default outcome is returned: not exited, code -1, no
    // output.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return o;
    o.exited = WIFEXITED(status);
    o.code = o.exited ? WEXITSTATUS(status) : -1;
    o.out = slurp(outFile);
    o.err = slurp(errFile);
    return o;
}

} // namespace lw::cli::test
