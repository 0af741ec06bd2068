#include "cli/input/Pdf.h"

#include "cli/input/ImageFile.h"
#include "cli/system/ChildProcess.h"
#include "values/CliError.h"
#include "values/Words.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace lw::cli {

using compose::Depth;
using compose::Image;
using values::CliError;
using values::lower;
using values::quoted;

namespace {

namespace fs = std::filesystem;

// poppler's tools take no "--": a name that starts with '-' is given as a path from here.
std::string argument(const std::string& path) { return !path.empty() && path[0] == '-' ? "./" + path : path; }

std::string readAll(ChildProcess& child)
{
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = child.read(buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    return text;
}

// A PPM header's next number, after white space; nullopt at a malformed header.
std::optional<int> headerNumber(ChildProcess& child, char& c)
{
    while (std::isspace(static_cast<unsigned char>(c)))
        if (child.read(&c, 1) != 1)
            return std::nullopt;
    long long v = 0;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(c)) && digits < 9) {
        v = v * 10 + (c - '0');
        ++digits;
        if (child.read(&c, 1) != 1)
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    return int(v);
}

} // namespace

bool isPdfPath(const std::string& path) { return lower(fs::path(path).extension().string()) == ".pdf"; }

void requirePoppler()
{
    for (const char* tool : {"pdfinfo", "pdftoppm"})
        if (findOnPath(tool).empty())
            throw CliError(std::string("PDF pages need ") + tool +
                           ", which is not on PATH: install the package poppler-utils");
}

PdfDocument probePdf(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        throw CliError("cannot read " + quoted(path) + ": " +
                       (fs::exists(path, ec) ? std::string("not a regular file") : std::string("no such file")));
    requirePoppler();
    // Every page's size: a last page beyond the document's is taken as its last.
    ChildProcess info({"pdfinfo", "-f", "1", "-l", "2147483647", argument(path)}, ChildProcess::Stream::none,
                      ChildProcess::Stream::pipe);
    const std::string text = readAll(info);
    const int status = info.wait();
    // A pdfinfo the command stopped said nothing of the document.
    if (!info.stoppedWhy().empty())
        throw CliError("cannot read " + quoted(path) + ": " + info.stoppedWhy());
    const std::string why = info.lastErrorLine();
    if (why.find("password") != std::string::npos)
        throw CliError("cannot read " + quoted(path) + ": the PDF is encrypted");
    // pdfinfo, asked for pages from 1, complains of the range when it finds none.
    if (why.find("Wrong page range") != std::string::npos || why.find("Invalid page count 0") != std::string::npos)
        throw CliError("cannot read " + quoted(path) + ": the PDF is damaged or empty: poppler finds no pages in it");
    if (why.find("Document stream is empty") != std::string::npos)
        throw CliError("cannot read " + quoted(path) + ": the file is empty");
    // A document poppler had to repair, or read in part, is damaged, whatever it managed.
    if (status != 0 || !why.empty())
        throw CliError("cannot read " + quoted(path) + ": the PDF is damaged (" +
                       (why.empty() ? "pdfinfo failed with exit status " + std::to_string(status) : why) + ")");
    PdfDocument doc;
    doc.path = path;
    int count = -1;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        int n = 0;
        double w = 0, h = 0, rotation = 0;
        if (line.rfind("Encrypted:", 0) == 0 && line.find("yes") != std::string::npos)
            throw CliError("cannot read " + quoted(path) + ": the PDF is encrypted");
        if (std::sscanf(line.c_str(), "Pages: %d", &n) == 1) {
            count = n;
        } else if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &n, &w, &h) == 3) {
            if (n == int(doc.pages.size()) + 1)
                doc.pages.push_back({w, h});
        } else if (std::sscanf(line.c_str(), "Page %d rot: %lf", &n, &rotation) == 2) {
            // A page turned a quarter shows on its side.
            if (n == int(doc.pages.size()) && std::fmod(std::abs(rotation), 180.0) == 90.0) {
                std::swap(doc.pages.back().width, doc.pages.back().height);
                doc.pages.back().sideways = true;
            }
        }
    }
    if (count == 0)
        throw CliError("cannot read " + quoted(path) + ": the PDF has no pages");
    if (count < 0 || int(doc.pages.size()) != count)
        throw CliError("cannot read " + quoted(path) + ": pdfinfo did not say what its pages are");
    return doc;
}

Image renderPdfPage(const PdfDocument& doc, int page, const PdfScale& scale, const MemoryBudget& budget)
{
    const std::string name = "page " + std::to_string(page) + " of " + quoted(doc.path);
    const PdfPageSize& size = doc.pages.at(std::size_t(page - 1));
    // The picture pdftoppm will send, known from pdfinfo's size so that a page too large is
    // refused before pdftoppm draws it: at a resolution it rounds each side up.
    const auto side = [&](double points) { return std::ceil(points * scale.dpi / 72.0); };
    const double expectW = scale.width ? *scale.width : side(size.width);
    const double expectH = scale.height ? *scale.height : side(size.height);
    const auto pixels = [](double w, double h) {
        char text[64];
        std::snprintf(text, sizeof text, "%.0fx%.0f", w, h);
        return std::string(text);
    };
    const auto requireRoom = [&](double w, double h) {
        if (!(w >= 1 && h >= 1 && w <= kMaxLayerSide && h <= kMaxLayerSide))
            throw CliError("cannot read " + name + ": the page is " + pixels(w, h) + " pixels, more than the " +
                           std::to_string(kMaxLayerSide) + " a side this command takes");
        budget.require(imageBytes(int64_t(w), int64_t(h), Depth::k8) + uint64_t(w) * 3,
                       "reading " + name + " (" + pixels(w, h) + ")");
    };
    requireRoom(expectW, expectH);

    std::vector<std::string> args{"pdftoppm", "-f", std::to_string(page), "-l", std::to_string(page), "-singlefile"};
    if (scale.width && scale.height) {
        // pdftoppm scales the page before turning it.
        const int x = size.sideways ? *scale.height : *scale.width, y = size.sideways ? *scale.width : *scale.height;
        args.insert(args.end(), {"-scale-to-x", std::to_string(x), "-scale-to-y", std::to_string(y)});
    } else {
        char dpi[32];
        std::snprintf(dpi, sizeof dpi, "%.6g", scale.dpi);
        args.insert(args.end(), {"-r", dpi});
    }
    // No output name: the page comes as a binary PPM on standard output.
    args.push_back(argument(doc.path));
    ChildProcess render(args, ChildProcess::Stream::none, ChildProcess::Stream::pipe);
    // Why pdftoppm failed: the command's own reason for stopping it, else its last word.
    const auto reason = [&](const std::string& otherwise) {
        if (!render.stoppedWhy().empty())
            return render.stoppedWhy();
        const std::string why = render.lastErrorLine();
        return why.empty() ? otherwise : why;
    };
    const auto failed = [&](const std::string& what) -> CliError {
        render.kill();
        return CliError("cannot read " + name + ": " + reason(what));
    };
    char magic[2] = {};
    char c = 0;
    if (render.read(magic, 2) != 2 || magic[0] != 'P' || magic[1] != '6' || render.read(&c, 1) != 1)
        throw failed("pdftoppm wrote no picture");
    const auto width = headerNumber(render, c);
    const auto height = headerNumber(render, c);
    const auto maxValue = headerNumber(render, c);
    // One white-space character ends the header, and is already read.
    if (!width || !height || !maxValue || *maxValue != 255 || !std::isspace(static_cast<unsigned char>(c)))
        throw failed("pdftoppm's picture has a header this command does not read");
    // Its own size may differ from the one foreseen by a pixel of rounding.
    if (*width != expectW || *height != expectH)
        requireRoom(*width, *height);
    Image out(Depth::k8, *width, *height);
    std::vector<unsigned char> row(std::size_t(*width) * 3);
    for (int y = 0; y < *height; ++y) {
        if (render.read(row.data(), row.size()) != row.size())
            throw failed("pdftoppm stopped at row " + std::to_string(y + 1));
        Pixel8* p = out.row<Pixel8>(y);
        for (int x = 0; x < *width; ++x)
            p[x] = {255, row[std::size_t(x) * 3], row[std::size_t(x) * 3 + 1], row[std::size_t(x) * 3 + 2]};
    }
    if (const int status = render.wait(); status != 0 || !render.stoppedWhy().empty())
        throw CliError("cannot read " + name + ": " +
                       reason("pdftoppm failed (exit status " + std::to_string(status) + ")"));
    // pdftoppm draws what it can of a page it cannot read whole, says why and exits with 0.
    if (render.wroteErrors())
        throw CliError("cannot read " + name + ": the PDF is damaged (" + render.lastErrorLine() + ")");
    return out;
}

} // namespace lw::cli
