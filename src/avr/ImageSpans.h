#pragma once
// ImageSpans: the address ranges of a memory image that its program file gives. A HEX file
// may leave addresses out and an ELF file's sections may lie apart; the bytes between them
// are no part of the file and must not be written as if they were. Ranges are kept sorted,
// joined where they touch or overlap.

#include <algorithm>
#include <cstdint>
#include <vector>

class ImageSpans {
public:
    struct Span {
        uint32_t begin;   // first address
        uint32_t end;     // one past the last
    };

    // Adds [begin, end); an empty range adds nothing.
    void add(uint32_t begin, uint32_t end)
    {
        if (end <= begin)
            return;
        // Files name their bytes mostly in rising order: the common case joins the last span.
        if (!spans.empty() && begin >= spans.back().begin) {
            if (begin <= spans.back().end) {
                spans.back().end = std::max(spans.back().end, end);
                return;
            }
            spans.push_back({begin, end});
            return;
        }
        spans.push_back({begin, end});
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
        std::vector<Span> joined;
        for (const Span& s : spans) {
            if (!joined.empty() && s.begin <= joined.back().end)
                joined.back().end = std::max(joined.back().end, s.end);
            else
                joined.push_back(s);
        }
        spans.swap(joined);
    }
    void clear() { spans.clear(); }

    const std::vector<Span>& get() const { return spans; }
    // True when [begin, end) holds at least one address of the spans.
    bool intersects(uint32_t begin, uint32_t end) const
    {
        if (end <= begin || spans.empty() || spans.back().end <= begin)
            return false;
        const auto first = std::upper_bound(spans.begin(), spans.end(), begin,
                                            [](uint32_t address, const Span& s) { return address < s.end; });
        return first != spans.end() && first->begin < end;
    }
    bool isEmpty() const { return spans.empty(); }
    // The bytes runs hold together.
    static int bytesIn(const std::vector<Span>& runs)
    {
        int bytes = 0;
        for (const Span& run : runs)
            bytes += int(run.end - run.begin);
        return bytes;
    }
    // The spans cut to an image of size bytes.
    std::vector<Span> within(uint32_t size) const
    {
        std::vector<Span> out;
        for (const Span& s : spans)
            if (s.begin < size)
                out.push_back({s.begin, std::min(s.end, size)});
        return out;
    }

    // The spans cut to an image of size bytes; without spans (nothing said which bytes the
    // file gives) the one span [0, size).
    std::vector<Span> withinOrWhole(uint32_t size) const
    {
        if (spans.empty())
            return size > 0 ? std::vector<Span>{{0, size}} : std::vector<Span>();
        return within(size);
    }

    // The pages of page bytes that hold at least one byte of the spans, joined where they
    // follow each other and cut to an image of size bytes; without a page size (0) the one
    // span [0, size).
    std::vector<Span> pagesWithin(uint32_t size, uint32_t page) const
    {
        if (page == 0 || spans.empty())
            return size > 0 ? std::vector<Span>{{0, size}} : std::vector<Span>();
        std::vector<Span> out;
        for (const Span& s : within(size)) {
            const uint32_t begin = s.begin / page * page;
            const uint32_t end = std::min<uint64_t>((uint64_t(s.end) + page - 1) / page * page, size);
            if (!out.empty() && begin <= out.back().end)
                out.back().end = std::max(out.back().end, end);
            else
                out.push_back({begin, end});
        }
        return out;
    }

private:
    std::vector<Span> spans;
};
