#include "tests/frei0r/HostRun.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace lw::test {

namespace fs = std::filesystem;

int run(const std::string& command, const fs::path& log)
{
    const std::string line =
        "export FREI0R_PATH=" + shellQuoted(LEAFWRIGHT_FREI0R_DIR) + "; " + command + " >" + shellQuoted(log) + " 2>&1";
    return std::system(line.c_str());
}

void writeMeltProfile(const fs::path& file, int width, int height)
{
    std::ofstream(file) << "description=test\nframe_rate_num=25\nframe_rate_den=1\nwidth=" << width
                        << "\nheight=" << height
                        << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                           "display_aspect_num=16\ndisplay_aspect_den=9\ncolorspace=709\n";
}

std::vector<unsigned char> pixels(const fs::path& file)
{
    const std::string command = "ffmpeg -v error -i " + shellQuoted(file) + " -f rawvideo -pix_fmt rgba - 2>/dev/null";
    std::vector<unsigned char> bytes;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        unsigned char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        pclose(pipe);
    }
    return bytes;
}

std::string melt() { return shellQuoted(LEAFWRIGHT_MELT_RUN); }

std::string meltToPngs(const std::string& what, const fs::path& out, const std::string& consumer)
{
    const std::string target = shellQuoted(out / "f%04d.png");
    return melt() + " -silent " + what + " -consumer avformat:" + target + " vcodec=png real_time=-1" +
           (consumer.empty() ? "" : " " + consumer);
}

fs::path framePath(const fs::path& dir, int oneBased, int digits)
{
    char name[32];
    std::snprintf(name, sizeof name, "f%0*d.png", digits, oneBased);
    return dir / name;
}

} // namespace lw::test
