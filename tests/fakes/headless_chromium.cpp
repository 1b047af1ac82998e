/*
 * Runs Chromium as a child process and talks to it in JSON messages, each ended by a zero byte,
 * over two pipes. The constructor makes a temporary folder, forks the browser and attaches to a
 * page, whose session id then goes into each page command. The public calls go through command,
 * which writes a request and reads until the reply with its id comes. nextMessage splits the
 * incoming bytes and counts load events on the way, so events are noticed only while a call is
 * reading.
 */
#include "fakes/headless_chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/base64.h"

namespace {

// Searches PATH in order, so the first executable `chromium` wins, and empty entries are skipped.
// An unset PATH falls back to two system folders.
std::filesystem::path findChromium() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const auto candidate = std::filesystem::path(folder) / "chromium";
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw std::runtime_error("Chromium is not installed: the launch board's browser test needs Debian's chromium package "
                             "(scripts/install-deps installs it).");
}

// A pipe may take only part of the bytes, so the rest is offered again until none is left; an
// interrupted write is retried.
void writeAllTo(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw std::runtime_error("Chromium stopped reading its DevTools pipe");
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

HeadlessChromium::HeadlessChromium(std::chrono::milliseconds limit) : limit_(limit) {
    const auto binary = findChromium();
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-chromium-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    profile_ = pattern;

    std::vector<std::string> arguments = {binary.string(),
                                          "--headless",
                                          "--no-sandbox",
                                          "--disable-gpu",
                                          "--disable-quic",
                                          "--no-first-run",
                                          "--disable-background-networking",
                                          "--disable-component-update",
                                          "--disable-sync",
                                          "--user-data-dir=" + (profile_ / "profile").string(),
                                          "--remote-debugging-pipe",
                                          "about:blank"};
    std::vector<char*> argv;
    // These pointers lead into the strings of `arguments`, which must stay unchanged until the
    // fork; execv needs the null pointer at the end.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto logFile = (profile_ / "chromium.log").string();
    try {
        start(argv, logFile);
    } catch (...) {
        // A destructor does not run for an object whose constructor threw, so the browser, pipes
        // and folder are released here.
        shutDown();
        throw;
    }
}

void HeadlessChromium::start(std::vector<char*>& argv, const std::string& logFile) {
    int commands[2], replies[2];
    // Close-on-exec keeps these pipe ends out of the new program; dup2 clears that flag on its
    // copies, so descriptors 3 and 4 survive the exec.
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    pid_ = ::fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) {
        // A group of its own, so that the browser's helper processes can be ended with it.
        ::setpgid(0, 0);
        // Moved above 4 first, so that placing them on 3 and 4 never closes one of them.
        const int in = ::fcntl(commands[0], F_DUPFD_CLOEXEC, 10);
        const int out = ::fcntl(replies[1], F_DUPFD_CLOEXEC, 10);
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (in < 0 || out < 0 || log < 0 || null < 0 || ::dup2(in, 3) < 0 || ::dup2(out, 4) < 0 || ::dup2(null, STDIN_FILENO) < 0 ||
            ::dup2(log, STDOUT_FILENO) < 0 || ::dup2(log, STDERR_FILENO) < 0)
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::setpgid(pid_, pid_);  // also from here, so the group exists before anything is sent to it
    ::close(commands[0]);
    ::close(replies[1]);
    // With the child's ends closed here, only the browser side can write replies, so its exit
    // shows as end of file.
    toBrowser_ = commands[1];
    fromBrowser_ = replies[0];

    // No session exists yet, so these commands go to the browser itself (`inPage` false).
    // `flatten` makes page messages travel on the same pipe, marked with a session id.
    const auto targets = command("Target.getTargets", nlohmann::json::object(), false);
    std::string target;
    for (const auto& info : targets.value("targetInfos", nlohmann::json::array()))
        if (info.value("type", "") == "page") target = info.value("targetId", "");
    if (target.empty()) target = command("Target.createTarget", {{"url", "about:blank"}}, false).value("targetId", "");
    session_ = command("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, false).value("sessionId", "");
    if (session_.empty()) throw std::runtime_error("Chromium gave no page session\n" + log());
    // Without this the browser sends no Page events and open would wait until the limit.
    command("Page.enable", nlohmann::json::object());
    command("Runtime.enable", nlohmann::json::object());
}

HeadlessChromium::~HeadlessChromium() {
    shutDown();
}

// Order matters: ask the browser to close, wait up to ten seconds for end of file, kill its group,
// reap it, and only then delete the profile it might still be writing to.
void HeadlessChromium::shutDown() {
    if (pid_ > 0) {
        try {
            command("Browser.close", nlohmann::json::object(), false);
        } catch (const std::exception&) {
            // A browser that cannot be asked to close is ended below all the same.
        }
        if (toBrowser_ >= 0) ::close(toBrowser_);
        // The browser closes its end of the pipe as it exits; its exit is awaited only that long.
        pollfd ready{fromBrowser_, POLLIN, 0};
        std::array<char, 4096> ignored;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && ::poll(&ready, 1, 1000) >= 0)
            if ((ready.revents & (POLLIN | POLLHUP)) && ::read(fromBrowser_, ignored.data(), ignored.size()) <= 0) break;
        ::kill(-pid_, SIGKILL);  // whatever of its group is left
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        // Marked as closed so that the lines below do not close the same number twice.
        toBrowser_ = -1;
    }
    if (toBrowser_ >= 0) ::close(toBrowser_);
    if (fromBrowser_ >= 0) ::close(fromBrowser_);
    toBrowser_ = fromBrowser_ = -1;
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
}

void HeadlessChromium::open(const std::string& url) {
    // Taken before the navigation, as the load event may arrive while command still waits for its
    // reply: a count of 1 is then already 2, and the loop does not wait.
    const int before = loads_;
    const auto navigated = command("Page.navigate", {{"url", url}});
    if (navigated.contains("errorText")) throw std::runtime_error("Chromium could not open " + url + ": " + navigated.dump());
    while (loads_ == before) nextMessage();
}

nlohmann::json HeadlessChromium::evaluate(const std::string& expression) {
    const auto answer = command("Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
    if (answer.contains("exceptionDetails")) {
        const auto& details = answer["exceptionDetails"];
        const auto exception = details.value("exception", nlohmann::json::object());
        throw std::runtime_error("the page threw: " + exception.value("description", details.value("text", details.dump())));
    }
    return answer["result"].value("value", nlohmann::json());
}

std::string HeadlessChromium::screenshot() {
    const auto shot = command("Page.captureScreenshot", {{"format", "png"}});
    return kestrune::Base64::decode(shot.value("data", "")).value_or("");
}

nlohmann::json HeadlessChromium::command(const std::string& method, const nlohmann::json& params, bool inPage) {
    const int id = ++nextId_;
    nlohmann::json message = {{"id", id}, {"method", method}, {"params", params}};
    if (inPage) message["sessionId"] = session_;
    // The zero byte ends the message; appending the literal "\0" would add nothing, as it reads as
    // an empty C string.
    writeAllTo(toBrowser_, message.dump() + std::string(1, '\0'));
    while (true) {
        const auto reply = nextMessage();
        // Ids start at 1, so events, which have none and read as -1, are passed over here, as is a
        // late reply to an earlier command.
        if (reply.value("id", -1) != id) continue;
        if (reply.contains("error")) throw std::runtime_error("Chromium refused " + method + ": " + reply["error"].dump());
        return reply.value("result", nlohmann::json::object());
    }
}

nlohmann::json HeadlessChromium::nextMessage() {
    // The limit covers the wait for one message, so a command that meets many events may take
    // longer in all.
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    std::array<char, 65536> buffer;
    while (true) {
        // One read can bring several messages or part of one: whole ones are handed out first, one
        // per call, and the rest stays in `pending_`.
        if (const auto end = pending_.find('\0'); end != std::string::npos) {
            auto message = nlohmann::json::parse(pending_.substr(0, end), nullptr, false);
            pending_.erase(0, end + 1);
            if (message.is_discarded()) continue;
            if (message.value("method", "") == "Page.loadEventFired" && message.value("sessionId", "") == session_) ++loads_;
            return message;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // poll waits forever on a negative timeout, so a spent limit must end here; a poll that
        // timed out also comes back to this check.
        if (left <= 0) throw std::runtime_error("Chromium did not answer in time\n" + log());
        pollfd ready{fromBrowser_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) continue;
        const ssize_t count = ::read(fromBrowser_, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) throw std::runtime_error("Chromium ended\n" + log());
        pending_.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

// Holds standard output too, since start puts both on this file; it reads as empty when the file
// cannot be opened.
std::string HeadlessChromium::log() const {
    std::ifstream in(profile_ / "chromium.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
