/*
 * Runs a command through the shell and collects its exit code and both output streams, with stderr
 * passing through a file in the test's folder. Rendered pages come back as binary PPM files, which
 * are read into plain RGB bytes. Colours are then looked up by millimetre, using the resolution
 * the page was rendered at.
 */
#pragma once
// Running the PDF tools (qpdf, pdfinfo, pdftotext, pdftoppm) from tests and reading what
// pdftoppm renders.
#include "TempFolder.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace pdftest {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Each run in the same folder overwrites stderr.txt. The exit code stays -1 if the pipe can't be
// opened or the command doesn't exit normally.
inline ToolRun run(const std::string& command, const TempFolder& folder)
{
    ToolRun r;
    std::string errFile = folder.file("stderr.txt");
    FILE* p = popen((command + " 2>'" + errFile + "'").c_str(), "r");
    if (!p)
        return r;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0)
        r.out.append(chunk, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = TempFolder::read(errFile);
    return r;
}

inline bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    // Colour at a position given in millimetres from the top left corner.
    std::array<int, 3> at(double xMm, double yMm, int dpi) const
    {
        // At 50 dpi, 50 mm falls on pixel 98. The position must lie on the image.
        int px = int(xMm / 25.4 * dpi);
        int py = int(yMm / 25.4 * dpi);
        size_t i = (size_t(py) * size_t(width) + size_t(px)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

inline Image readPpm(const std::string& path)
{
    Image image;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> image.width >> image.height >> maxValue;
    // Skips the single whitespace byte after the header; otherwise every sample would be shifted
    // by one.
    in.get();
    // A file that can't be opened also ends here, because magic stays empty. Callers recognise
    // failure by the width of 0.
    if (magic != "P6" || maxValue != 255)
        return Image();
    image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
    in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
    return image;
}

} // namespace pdftest
