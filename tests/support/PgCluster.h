#pragma once
// A PostgreSQL cluster of a test's own: initdb in a temporary folder, the server on a unix
// socket in that folder only (no TCP), trust for local connections, a role "admin" that owns
// everything. Run as root, the server runs as the unprivileged user nobody (PostgreSQL
// refuses root) in a folder given to it. Stopped and removed at the end.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class PgCluster {
public:
    PgCluster()
    {
        char pattern[] = "/tmp/zentrim-pg-XXXXXX";
        if (mkdtemp(pattern))
            folder = pattern;
        std::random_device seed;
        port = 20000 + int(seed() % 40000);
    }
    ~PgCluster()
    {
        stop();
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // The folder of the server's programs; "" when PostgreSQL is not installed.
    static std::string binaries()
    {
        namespace fs = std::filesystem;
        std::error_code error;
        std::string best;
        if (fs::is_directory("/usr/lib/postgresql", error))
            for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error))
                if (fs::exists(entry.path() / "bin" / "initdb") && entry.path().string() > best)
                    best = entry.path().string();
        if (!best.empty())
            return best + "/bin";
        for (const char* place : {"/usr/local/bin", "/usr/bin"})
            if (fs::exists(std::string(place) + "/initdb") && fs::exists(std::string(place) + "/pg_ctl"))
                return place;
        return "";
    }

    // Makes the cluster and starts the server; true when it answers.
    bool create()
    {
        if (folder.empty() || binaries().empty())
            return false;
        if (geteuid() == 0 && chown(folder.c_str(), 65534, 65534) != 0)
            return false;
        chmod(folder.c_str(), 0700);
        if (!asServer("'" + binaries() + "/initdb' -D '" + folder + "/data' -U admin --auth=trust --no-sync -E UTF8 "
                      "--locale=C >'" + folder + "/initdb.log' 2>&1"))
            return false;
        return start();
    }
    bool start()
    {
        return asServer("'" + binaries() + "/pg_ctl' -D '" + folder + "/data' -l '" + folder + "/server.log' -w -t 60 " +
                        "-o \"-k '" + folder + "' -c listen_addresses='' -p " + std::to_string(port) +
                        " -c fsync=off\" start >/dev/null 2>&1");
    }
    // Stops the server at once (its connections are cut); true when it is down.
    bool stop()
    {
        if (folder.empty() || !std::filesystem::exists(folder + "/data/postmaster.pid"))
            return true;
        return asServer("'" + binaries() + "/pg_ctl' -D '" + folder + "/data' -m immediate -w -t 60 stop >/dev/null 2>&1");
    }

    // libpq's connection text for a role and a database.
    std::string connection(const std::string& database, const std::string& role = "admin") const
    {
        return "host=" + folder + " port=" + std::to_string(port) + " user=" + role + " dbname=" + database;
    }
    // Runs SQL with psql (unaligned, tuples only, stops at the first error); its output, or
    // "<error>" and psql's message.
    std::string sql(const std::string& statements, const std::string& database = "postgres",
                    const std::string& role = "admin") const
    {
        const std::string script = folder + "/statement.sql";
        FILE* file = std::fopen(script.c_str(), "w");
        if (!file)
            return "<error> cannot write " + script;
        std::fputs(statements.c_str(), file);
        std::fclose(file);
        const std::string command = "PGCONNECT_TIMEOUT=20 psql -X -q -A -t -v ON_ERROR_STOP=1 \"" +
                                    connection(database, role) + "\" -f '" + script + "' 2>&1";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return "<error> psql";
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        const int status = pclose(pipe);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "<error> " + out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    const std::string& path() const { return folder; }

private:
    // A shell command as the server's user: nobody when we are root.
    static bool asServer(const std::string& command)
    {
        const std::string line = geteuid() == 0
                                     ? "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \"cd /tmp && " +
                                           escaped(command) + "\""
                                     : "sh -c \"" + escaped(command) + "\"";
        return std::system(line.c_str()) == 0;
    }
    static std::string escaped(const std::string& text)
    {
        std::string out;
        for (char c : text) {
            if (c == '"' || c == '\\' || c == '$' || c == '`')
                out += '\\';
            out += c;
        }
        return out;
    }

    std::string folder;
    int port = 0;
};
