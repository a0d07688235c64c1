// The pieces of a production run: serial number formats and places, the counter file (taken
// by processes at once, killed, on a full disk), the number merged into an image, and the burn
// log's lines (JSON as written, whole when processes append at once).
#include "BurnLog.h"
#include "DudeWorkerSupport.h"
#include "Images.h"
#include "ProductionRun.h"
#include "SerialNumber.h"
#include "SStringText.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<uint8_t> bytesOfText(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(SerialNumber, FormatsWriteTheNumberAsTheyName)
{
    struct Case {
        const char* format;
        uint64_t number;
        std::vector<uint8_t> bytes;   // empty: the number does not fit
    };
    const Case cases[] = {
        {"u16le", 0x1234, {0x34, 0x12}},
        {"U16LE", 65535, {0xFF, 0xFF}},
        {"u16le", 65536, {}},
        {"u32le", 0x01020304, {0x04, 0x03, 0x02, 0x01}},
        {"u32be", 0x01020304, {0x01, 0x02, 0x03, 0x04}},
        {"u32le", 4294967296ull, {}},
        {"ZT-%06d", 1005, bytesOfText("ZT-001005")},
        {"ZT-%06d", 999999, bytesOfText("ZT-999999")},
        {"ZT-%06d", 1000000, {}},
        {"%%%03d%%", 7, bytesOfText("%007%")},
        {"%01d", 0, bytesOfText("0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.number));
        SerialNumber::Format format;
        SString error;
        ASSERT_TRUE(SerialNumber::parseFormat(c.format, format, error)) << str(error);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(SerialNumber::encode(format, c.number, bytes, error), !c.bytes.empty());
        if (!c.bytes.empty()) {
            EXPECT_EQ(bytes, c.bytes);
            EXPECT_EQ(SerialNumber::sizeOf(format), int(c.bytes.size()));
        } else {
            EXPECT_NE(str(error).find(std::to_string(c.number)), std::string::npos) << str(error);
        }
    }
    for (const char* wrong : {"", "u64le", "ZT-%d", "ZT-%6d", "%06d-%06d", "ZT-%06x", "Z\xE4hler %04d", "ZT-%06d\n",
                              "%020d", "100%"}) {
        SerialNumber::Format format;
        SString error;
        EXPECT_FALSE(SerialNumber::parseFormat(wrong, format, error)) << wrong;
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(SerialNumber, APlaceIsAMemoryAndAnAddress)
{
    struct Case {
        const char* text;
        const char* memory;   // nullptr: refused
        uint32_t address;
    };
    const Case cases[] = {
        {"eeprom:0x10", "eeprom", 16}, {"FLASH:256", "flash", 256},   {"userrow:0", "userrow", 0},
        {"eeprom:0xFFFFFFFF", "eeprom", 0xFFFFFFFFu},
        {"eeprom", nullptr, 0},        {"ram:0", nullptr, 0},         {"eeprom:-1", nullptr, 0},
        {"eeprom:0x1G", nullptr, 0},   {"eeprom:0x100000000", nullptr, 0}, {"eeprom:", nullptr, 0},
        {"eeprom:0x", nullptr, 0},
    };
    for (const Case& c : cases) {
        SerialNumber::Place place;
        SString error;
        EXPECT_EQ(SerialNumber::parsePlace(c.text, place, error), c.memory != nullptr) << c.text;
        if (c.memory) {
            EXPECT_EQ(str(place.memory), c.memory);
            EXPECT_EQ(place.address, c.address) << c.text;
        }
    }
}

TEST(SerialNumber, TheCounterHandsOutEachNumberOnceAndKeepsItsText)
{
    TempFolder folder;
    const std::string counter = folder.write("counter.txt", "  41 \n");
    chmod(counter.c_str(), 0640);
    SString file(counter.c_str());
    uint64_t next = 0;
    SString error;
    ASSERT_TRUE(SerialNumber::peek(file, next, error)) << str(error);
    EXPECT_EQ(next, 41u);
    for (uint64_t expected = 41; expected < 45; ++expected) {
        uint64_t number = 0;
        ASSERT_TRUE(SerialNumber::take(file, number, error)) << str(error);
        EXPECT_EQ(number, expected);
    }
    EXPECT_EQ(TempFolder::read(counter), "45\n");
    struct stat st {};
    ASSERT_EQ(stat(counter.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A counter that is not there, or holds no number, hands out nothing and is left alone.
    uint64_t number = 0;
    EXPECT_FALSE(SerialNumber::take(SString(folder.file("none.txt").c_str()), number, error));
    EXPECT_NE(str(error).find("none.txt"), std::string::npos);
    EXPECT_NE(access(folder.file("none.txt.lock").c_str(), F_OK), 0) << "a lock file beside a missing counter";
    for (const char* text : {"", "12a\n", "-3\n", "1 2\n", "18446744073709551615\n"}) {
        folder.write("bad.txt", text);
        EXPECT_FALSE(SerialNumber::take(SString(folder.file("bad.txt").c_str()), number, error)) << text;
        EXPECT_EQ(TempFolder::read(folder.file("bad.txt")), text);
    }
}

// The number's record is written before the counter moves, under its lock; a record that
// cannot be written leaves the counter with the number.
TEST(SerialNumber, TheRecordComesBeforeTheCounterMoves)
{
    TempFolder folder;
    const std::string counter = folder.write("counter.txt", "500\n");
    const SString file(counter.c_str());
    SString error;
    uint64_t number = 0;
    std::vector<std::string> seen;
    auto failing = [&](uint64_t candidate, SString& why) {
        seen.push_back(std::to_string(candidate) + " " + TempFolder::read(counter));
        why = "no room";
        return false;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(SerialNumber::take(file, number, error, 1000, UINT64_MAX, failing));
        EXPECT_EQ(str(error), "no room");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"500 500\n", "500 500\n"}));
    EXPECT_EQ(TempFolder::read(counter), "500\n");
    auto writing = [&](uint64_t candidate, SString&) {
        seen.push_back(std::to_string(candidate) + " " + TempFolder::read(counter));
        return true;
    };
    ASSERT_TRUE(SerialNumber::take(file, number, error, 1000, UINT64_MAX, writing)) << str(error);
    EXPECT_EQ(number, 500u);
    EXPECT_EQ(seen.back(), "500 500\n");
    EXPECT_EQ(TempFolder::read(counter), "501\n");
    // A lot that is done asks for no record.
    seen.clear();
    EXPECT_FALSE(SerialNumber::take(file, number, error, 1000, 500, writing));
    EXPECT_TRUE(seen.empty());
}

// A counter that is no regular file (a device of the test's own, as /dev/null) is refused
// without a lock file beside it.
TEST(SerialNumber, NoLockFileIsMadeBesideADevice)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    TempFolder folder;
    ASSERT_EQ(mknod(folder.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(mkdir(folder.file("dir").c_str(), 0755), 0);
    for (const char* name : {"null", "dir"}) {
        SCOPED_TRACE(name);
        uint64_t number = 0;
        SString error;
        EXPECT_FALSE(SerialNumber::take(SString(folder.file(name).c_str()), number, error));
        EXPECT_NE(str(error).find("ist keine gew\xF6hnliche Datei"), std::string::npos) << str(error);
        EXPECT_FALSE(SerialNumber::check(SString(folder.file(name).c_str()), UINT64_MAX, number, error));
        EXPECT_NE(access(folder.file(std::string(name) + ".lock").c_str(), F_OK), 0) << "a lock file beside it";
    }
}

// Runs body in a child process; its numbers come back through the pipe.
pid_t forkTaker(int pipeOut, const std::function<void(int)>& body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        body(pipeOut);
        _exit(0);
    }
    return pid;
}

std::vector<uint64_t> readNumbers(int fd)
{
    std::vector<uint64_t> numbers;
    uint64_t n = 0;
    while (read(fd, &n, sizeof n) == ssize_t(sizeof n))
        numbers.push_back(n);
    return numbers;
}

TEST(SerialNumber, ProcessesTakingAtOnceNeverShareANumber)
{
    TempFolder folder;
    const std::string counter = folder.write("counter.txt", "1000\n");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    constexpr int kTakers = 3;
    constexpr int kEach = 50;
    std::vector<pid_t> pids;
    for (int t = 0; t < kTakers; ++t)
        pids.push_back(forkTaker(fds[1], [&](int out) {
            for (int i = 0; i < kEach; ++i) {
                uint64_t number = 0;
                SString error;
                if (!SerialNumber::take(SString(counter.c_str()), number, error))
                    _exit(1);
                if (write(out, &number, sizeof number) != ssize_t(sizeof number))
                    _exit(1);
            }
        }));
    close(fds[1]);
    const std::vector<uint64_t> numbers = readNumbers(fds[0]);
    close(fds[0]);
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::set<uint64_t> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers.size(), size_t(kTakers * kEach));
    EXPECT_EQ(distinct.size(), numbers.size()) << "a number was handed out twice";
    EXPECT_EQ(TempFolder::read(counter), std::to_string(1000 + kTakers * kEach) + "\n");
}

TEST(SerialNumber, ATakerKilledAtAnyMomentLeavesAWholeCounterAndNoNumberTwice)
{
    TempFolder folder;
    const std::string counter = folder.write("counter.txt", "1\n");
    std::mt19937 random(87);
    std::set<uint64_t> handedOut;
    for (int round = 0; round < 30; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = forkTaker(fds[1], [&](int out) {
            for (;;) {
                uint64_t number = 0;
                SString error;
                if (!SerialNumber::take(SString(counter.c_str()), number, error))
                    _exit(1);
                if (write(out, &number, sizeof number) != ssize_t(sizeof number))
                    _exit(1);
            }
        });
        close(fds[1]);
        usleep(useconds_t(std::uniform_int_distribution<int>(0, 3000)(random)));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        for (uint64_t n : readNumbers(fds[0])) {
            EXPECT_TRUE(handedOut.insert(n).second) << "the number " << n << " was handed out twice";
        }
        close(fds[0]);
        uint64_t next = 0;
        SString error;
        ASSERT_TRUE(SerialNumber::peek(SString(counter.c_str()), next, error)) << "round " << round << ": " << str(error);
        if (!handedOut.empty()) {
            EXPECT_GT(next, *handedOut.rbegin());
        }
    }
}

TEST(SerialNumber, ACounterThatCannotBeWrittenHandsOutNothing)
{
    TempFolder folder;
    const std::string counter = folder.write("counter.txt", "77\n");
    // A full disk, as the writer sees it: every write of a byte fails.
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {0, 0};
        setrlimit(RLIMIT_FSIZE, &limit);
        uint64_t number = 0;
        SString error;
        const bool taken = SerialNumber::take(SString(counter.c_str()), number, error);
        _exit(taken ? 1 : str(error).find("counter.txt") != std::string::npos ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(TempFolder::read(counter), "77\n");
}

TEST(SerialNumber, TheNumberJoinsTheBytesTheImageGives)
{
    Images images;
    images.flash.file = "prog.hex";
    images.flash.image.setSize(4);
    for (int i = 0; i < 4; ++i)
        images.flash.image.setAt(i, uint8_t(i + 1));
    images.flash.spans.add(0, 4);
    ProductionRun::merge(images, "flash", 8, {0xAA, 0xBB}, "serial");
    ASSERT_EQ(images.flash.size(), 10);
    const uint8_t expected[] = {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xBB};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(images.flash.image.getAt(i), expected[i]) << i;
    ASSERT_EQ(images.flash.spans.get().size(), 2u);
    EXPECT_EQ(images.flash.spans.get()[1].begin, 8u);

    // A raw image says nothing of its addresses: all of it stays given. A memory without a
    // file holds the number alone.
    images.eeprom.file = "data.bin";
    images.eeprom.image.setSize(16);
    ProductionRun::merge(images, "eeprom", 2, {0x01}, "serial");
    EXPECT_EQ(images.eeprom.size(), 16);
    EXPECT_TRUE(images.eeprom.spans.intersects(0, 16));
    EXPECT_EQ(images.eeprom.spans.get().size(), 1u);
    ProductionRun::merge(images, "userrow", 4, {9, 8, 7, 6}, "serial");
    EXPECT_EQ(str(images.userrow.file), "serial");
    EXPECT_EQ(images.userrow.size(), 8);
    EXPECT_FALSE(images.userrow.spans.intersects(0, 4));

    // Bytes that would end past any memory (or wrap the address) change nothing.
    for (const uint32_t address : {0xFFFFFFFEu, 0x00FFFFFEu}) {
        EXPECT_FALSE(ProductionRun::merge(images, "flash", address, {1, 2, 3, 4}, "serial")) << address;
        EXPECT_EQ(images.flash.size(), 10) << address;
        EXPECT_EQ(images.flash.spans.get().size(), 2u) << address;
    }
}

// The user row of a UPDI part is a memory of its own for avrdude: the number goes there in a
// run of its own, after the flash; the log names the signature the first run read.
TEST(SerialNumber, AUserRowNumberGoesToAvrdudeAsTheUserRow)
{
    BurnWorker t;
    FakeDude dude;
    FakeLine line;
    dude.readData(std::string("\x1E\x94\x22", 3));
    const std::string counter = t.env.dir.write("counter.txt", "1000\n");
    const std::string prog = t.env.dir.write("prog.hex", intelHex({0x0C, 0x94, 0x34, 0x00}));
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"dudePath", dude.folder()}, {"board", "serialupdi"}, {"priorityPort", line.path()},
             {"mcu", "ATtiny1614"}, {"chkFlash", "TRUE"}, {"dateiFlash", prog}, {"chkSerial", "TRUE"},
             {"serialFile", counter}, {"serialPlace", "userrow:4"}, {"serialFormat", "u32be"}, {"chkLog", "TRUE"},
             {"logFile", t.env.dir.file("burns.jsonl")}})
        t.set(key, value);
    ASSERT_EQ(t.burn(), 1);
    // The number is taken once avrdude has read the signature: a run of its own, then the
    // flash and the user row.
    const auto runs = dude.runs();
    ASSERT_EQ(runs.size(), 3u);
    ASSERT_GE(runs[0].size(), 8u);
    EXPECT_EQ(runs[0][6], "-U");
    EXPECT_EQ(runs[0][7].rfind("signature:r:", 0), 0u) << runs[0][7];
    ASSERT_GE(runs[1].size(), 8u);
    std::string flash = runs[1][7];
    EXPECT_TRUE(ownImageFile(flash, prog, {0x0C, 0x94, 0x34, 0x00}));
    ASSERT_GE(runs[2].size(), 8u);
    std::string row = runs[2][7];
    EXPECT_EQ(row.rfind("userrow:w:", 0), 0u) << row;
    EXPECT_TRUE(ownImageFile(row, "", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x03, 0xE8}));
    EXPECT_EQ(TempFolder::read(counter), "1001\n");
    const std::string log = TempFolder::read(t.env.dir.file("burns.jsonl"));
    EXPECT_NE(log.find("\"signature\":\"1E9422\""), std::string::npos) << log;
    // The bytes written: the four of the number, not the span from address 0.
    EXPECT_NE(log.find("\"userrowBytes\":4,"), std::string::npos) << log;
    EXPECT_NE(log.find("\"serial\":1000,"), std::string::npos) << log;
}

TEST(BurnLog, ALineIsJsonWithOutsideTextEscaped)
{
    BurnLog::Entry entry;
    entry.start = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    entry.host = "bench";
    entry.version = "1.2.3";
    entry.board = "stk500v2";
    entry.programmer = "stk500v2";
    entry.port.append("/dev/\"odd\\port\"\x01\t\xE4");
    entry.controller = "ATmega8";
    entry.lot.append("L\"7");
    entry.operatorName.append("J\xFCrgen");
    entry.firmwareSha256 = "cd";
    entry.signature = "1E9307";
    entry.flash = {true, "ab", 16};
    entry.bytes = {{"lfuse", "0xE4"}, {"lock", "0x3F"}};
    entry.hasSerial = true;
    entry.serial = 1005;
    entry.serialText = "ZT-001005";
    entry.result = "ok";
    entry.stop = StopWord::none;
    entry.exitCode = 0;
    entry.seconds = 1.5;
    std::string line = BurnLog::line(entry);
    ASSERT_EQ(line.back(), '\n');
    // The time with its zone, whatever the zone of the machine.
    const size_t timeEnd = line.find("\",\"host\"");
    ASSERT_NE(timeEnd, std::string::npos);
    const std::string time = line.substr(9, timeEnd - 9);
    EXPECT_EQ(time.size(), 29u) << time;
    EXPECT_EQ(time.substr(19, 4), ".000");
    EXPECT_TRUE(time[23] == '+' || time[23] == '-') << time;
    line.replace(9, timeEnd - 9, "T");
    EXPECT_EQ(line, "{\"time\":\"T\",\"host\":\"bench\",\"version\":\"1.2.3\",\"board\":\"stk500v2\",\"programmer\":"
                    "\"stk500v2\",\"port\":\"/dev/\\\"odd\\\\port\\\"\\u0001\\t\xC3\xA4\",\"controller\":\"ATmega8\","
                    "\"lot\":\"L\\\"7\",\"operator\":\"J\xC3\xBCrgen\",\"firmwareSha256\":\"cd\","
                    "\"signature\":\"1E9307\",\"flashSha256\":\"ab\",\"flashBytes\":16,\"eepromSha256\":null,"
                    "\"eepromBytes\":null,\"bytes\":{\"lfuse\":\"0xE4\",\"lock\":\"0x3F\"},\"serial\":1005,"
                    "\"serialText\":\"ZT-001005\",\"result\":\"ok\",\"stop\":\"none\",\"exitCode\":0,\"seconds\":1.500}\n");
    EXPECT_EQ(BurnLog::sha256(reinterpret_cast<const uint8_t*>("abc"), 3),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(BurnLog, LinesOfProcessesAppendingAtOnceStayWhole)
{
    TempFolder folder;
    SString file(folder.file("burns.jsonl").c_str());
    constexpr int kWriters = 4;
    constexpr int kLines = 50;
    std::vector<pid_t> pids;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (int i = 0; i < kLines; ++i) {
                std::string line = "{\"writer\":" + std::to_string(w) + ",\"pad\":\"" + std::string(3000, char('a' + w)) +
                                   "\"}\n";
                SString error;
                if (!BurnLog::append(file, line, error))
                    _exit(1);
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Each line whole, and within one page of the file: a process killed while writing it
    // leaves all of it or nothing (blanks before a line keep it off a page boundary).
    const std::string text = TempFolder::read(folder.file("burns.jsonl"));
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    size_t at = 0;
    while (std::getline(lines, line)) {
        ++count;
        const size_t start = line.find('{');
        ASSERT_NE(start, std::string::npos) << "line " << count;
        EXPECT_EQ(line.find_first_not_of(' '), start) << "line " << count;
        line.erase(0, start);
        ASSERT_EQ(line.size(), 3021u) << "line " << count;
        const char pad = line[19];
        EXPECT_EQ(line.find_first_not_of(pad, 19), 3019u) << "line " << count << " holds another line's bytes";
        EXPECT_EQ((at + start) / 4096, (at + start + line.size()) / 4096) << "line " << count << " crosses a page";
        at += start + line.size() + 1;
    }
    EXPECT_EQ(count, kWriters * kLines);
}

} // namespace
