#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Debian's Chromium, headless, driven over its DevTools pipe (file descriptors 3 and 4), so tests
// can open a page the service serves, act in it as a person would and read what it shows. It runs
// with a fresh profile in a temporary folder, without a sandbox, GPU, QUIC or any background
// networking, so it reaches nothing but the addresses the test opens.
class HeadlessChromium {
public:
    // Starts the browser ("chromium" on PATH) with one blank page; throws std::runtime_error when
    // it is not installed or does not answer.
    explicit HeadlessChromium(std::chrono::milliseconds limit = std::chrono::seconds(30));
    ~HeadlessChromium();  // closes the browser, ends its processes (by their group id) and removes the profile
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    // Loads the address in the page and waits for its load event.
    void open(const std::string& url);
    // Runs JavaScript in the page, awaiting it when it answers a promise, and answers its value as
    // JSON (null for undefined). Throws std::runtime_error with the page's error when it throws.
    nlohmann::json evaluate(const std::string& expression);
    // The page as it looks now, as PNG bytes.
    std::string screenshot();

private:
    void start(std::vector<char*>& argv, const std::string& logFile);  // runs the browser and attaches to its page
    void shutDown();                                                   // what the destructor does; safe at any stage
    nlohmann::json command(const std::string& method, const nlohmann::json& params, bool inPage = true);
    nlohmann::json nextMessage();  // throws at the time limit or when the browser ends
    std::string log() const;       // what the browser wrote to its standard error, for failure messages

    std::chrono::milliseconds limit_;
    std::filesystem::path profile_;
    int pid_ = -1;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    std::string pending_;  // bytes read after the last whole message
    int nextId_ = 0;
    std::string session_;  // the page's DevTools session
    int loads_ = 0;        // load events of the page seen so far
};
