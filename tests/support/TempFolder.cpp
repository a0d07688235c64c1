/*
 * Gives a test its own directory under the temporary root and puts environment variables back when
 * the test is done. The constructor fixes the folder's path and the other members build on it; the
 * destructor removes the tree. ScopedEnv saves the old value first, so nested objects on one
 * variable unwind in reverse order.
 */
#include "TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempFolder::TempFolder()
{
    const char* base = std::getenv("TMPDIR");
    // mkdtemp writes over the six X in place, so they must end a writable string; an empty TMPDIR
    // counts as unset.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zentrim-test-XXXXXX";
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = templ;
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    // Folders a test made read-only must not keep their contents from going.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // permissions() follows links, so without the symlink test a link would change the rights
        // of a folder outside.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_path, ec);
}

std::string TempFolder::file(const std::string& relative) const
{
    return m_path + "/" + relative;
}

std::string TempFolder::write(const std::string& relative, const std::string& bytes) const
{
    std::string p = file(relative);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return p;
}

std::string TempFolder::read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value) : m_name(name)
{
    // Copied at once, since the setenv below may invalidate the pointer getenv gave.
    if (const char* old = std::getenv(name.c_str()))
        m_previous = old;
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (m_previous)
        setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}
