#pragma once
// Test helpers: a temporary folder removed with everything in it at the end of the test,
// and environment variables set (or unset) for the lifetime of an object.
#include <optional>
#include <string>

class TempFolder {
public:
    TempFolder();                      // a new folder under $TMPDIR (default /tmp)
    ~TempFolder();                     // removes it with its contents
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const;
    // Writes the bytes to path() + "/" + relative, creating missing folders; returns the path.
    std::string write(const std::string& relative, const std::string& bytes) const;
    // The whole file, "" when it cannot be read.
    static std::string read(const std::string& path);

private:
    std::string m_path;
};

class ScopedEnv {
public:
    // value nullopt unsets the variable.
    ScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};
