// PDF documents as a book's pages, through Debian's poppler-utils run as child processes:
// pdfinfo says what a document holds, pdftoppm renders one page at a time into a pipe.
#pragma once

#include "cli/input/MemoryBudget.h"
#include "compose/Image.h"

#include <optional>
#include <string>
#include <vector>

namespace lw::cli {

/// True when the name ends in .pdf, in any case.
bool isPdfPath(const std::string& path);

/// A page's size in points (1/72 inch), as it shows: turned by its rotation.
struct PdfPageSize {
    double width = 0;
    double height = 0;
    bool sideways = false; ///< turned a quarter: pdftoppm's -scale-to-x and -y then name the page's sides unturned
};

/// What pdfinfo says of a document.
struct PdfDocument {
    std::string path;
    std::vector<PdfPageSize> pages;
};

/// Throws CliError, naming the package to install, unless pdfinfo and pdftoppm are on PATH.
void requirePoppler();

/// The document's pages; throws CliError naming the file when it is not a PDF, is damaged (poppler
/// had anything to say while reading it), encrypted or has no pages.
PdfDocument probePdf(const std::string& path);

/// How a page is rendered: at a resolution, or to a size in pixels.
struct PdfScale {
    double dpi = 150;
    std::optional<int> width, height; ///< both or neither: the page scaled to exactly this size
};

/// Page `page` (from 1) as an opaque 8-bit image, the memory for it required of `budget` before
/// pdftoppm is started; throws CliError naming the page when pdftoppm fails, stalls or cannot draw
/// the page whole (it says so on standard error, and still exits with 0).
compose::Image renderPdfPage(const PdfDocument& doc, int page, const PdfScale& scale, const MemoryBudget& budget);

} // namespace lw::cli
