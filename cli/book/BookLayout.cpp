/*
 * Lays a book's pages end to end as numbered frames, and tells for a frame of the book which page
 * or turn it falls in and which of a page's own frames it shows. The constructor fills a list of
 * segments in rising order of first frame; at() searches that list, and pageFrame() turns its
 * answer into one page's frame. Book, page and local frames all count from 1.
 */
#include "cli/book/Book.h"

#include "values/CliError.h"

#include <algorithm>
#include <string>

namespace lw::cli {

using Kind = BookPage::Kind;

BookLayout::BookLayout(const std::vector<BookPage>& pages, int hold, int duration) : pages_(pages), duration_(duration)
{
    const int n = int(pages.size());
    long long cursor = 0; // frames laid so far
    pageStart_.assign(std::size_t(n), 0);
    turnStart_.assign(std::size_t(n), 0);
    holdFrom_.assign(std::size_t(n), 1);
    for (int k = 0; k < n; ++k) {
        const BookPage& p = pages[std::size_t(k)];
        const bool in = k > 0 && p.moving(), out = k + 1 < n && p.moving();
        long long count = hold;
        if (p.moving()) {
            // A moving page spends its own frames on the turns beside it and holds only the rest:
            // 100 frames between two turns of 10 leave 80.
            count = p.length - (long long)(duration) * ((in ? 1 : 0) + (out ? 1 : 0));
            if (count < 0)
                throw values::CliError(p.name() + " has " + std::to_string(p.length) + " frames, fewer than " +
                                       (in && out ? "its two turns' " + std::to_string(2LL * duration)
                                                  : "the turn's " + std::to_string(duration)));
            holdFrom_[std::size_t(k)] = in ? duration + 1 : 1;
            // A page turned to is already running during that turn: with cursor 100 and duration
            // 10 it starts at 91, and its hold goes on from its own frame 11.
            pageStart_[std::size_t(k)] = int(in ? cursor - duration + 1 : cursor + 1);
        } else {
            pageStart_[std::size_t(k)] = int(cursor + 1);
        }
        if (count > 0) {
            segments_.push_back({int(cursor + 1), k, false});
            cursor += count;
        }
        if (k + 1 < n) {
            turnStart_[std::size_t(k)] = int(cursor + 1);
            segments_.push_back({int(cursor + 1), k, true});
            cursor += duration;
        }
        if (cursor > 10000000)
            throw values::UsageError("the book would be more than 10000000 frames long");
    }
    frames_ = int(cursor);
}

BookFrame BookLayout::at(int f) const
{
    // Finds the first segment that starts after f; the one before it holds f.
    auto it = std::upper_bound(segments_.begin(), segments_.end(), f,
                               [](int frame, const Segment& s) { return frame < s.first; });
    if (it == segments_.begin() || f > frames_)
        throw std::out_of_range("a frame outside the book");
    --it;
    return {it->page, it->turn, f - it->first + 1};
}

int BookLayout::pageFrame(int page, const BookFrame& at) const
{
    const BookPage& p = pages_[std::size_t(page)];
    if (!p.moving())
        return 1;
    if (!at.turn)
        return holdFrom_[std::size_t(page)] + at.local - 1;
    // The page a turn starts from shows its last frames, the next page its first.
    return page == at.page ? p.length - duration_ + at.local : at.local;
}

} // namespace lw::cli
