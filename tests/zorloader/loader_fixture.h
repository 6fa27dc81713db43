// A loader run against the test's served folder: a server folder, a program
// folder, a log folder and an INI file in private temporary folders; message
// boxes recorded; the working directory restored after each test.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/message_box.h"
#include "platform/os/ini_file.h"
#include "served_folder.h"
#include "temp_folder.h"
#include "zorloader/block_size.h"
#include "zorloader/engine_link.h"
#include "zorloader/loader_app.h"

namespace loadertest {

// A link whose connection works unless `refuse` is set; its file system is the
// served folder.
class ServedLink : public zorloader::EngineLink {
public:
    bool refuse = false;
    std::string user, password, server, profile;
    int port = 0;
    bool compression = false, http = false, closed = false;
    bool open(const std::string& s, const std::string& u, const std::string& p, int pt, bool h) override {
        server = s, user = u, password = p, port = pt, http = h;
        return !refuse;
    }
    bool setProfile(std::string_view p) override {
        profile = p;
        return true;
    }
    void enableCompression(bool on) override { compression = on; }
    int32_t lastError() override { return refuse ? 10061 : 0; }
    zorloader::ZorFs makeFileSystem() override { return zorloader::ZorFs(makeServedFileSystem()); }
    void close() override { closed = true; }
};

class LoaderRun : public ::testing::Test {
protected:
    void SetUp() override {
        resetServed(server_.path());
        zorloader::setCurrentBlockSize(0);
        cwd_ = std::filesystem::current_path();
        ini_ = logs_.path() + "/karnex.ini";
        previousHook_ = os::setMessageBoxHook([this](const os::MessageBoxRequest& r) {
            boxes_.push_back(r);
            return os::defaultButton(r.style);
        });
        setIni("Server", "127.0.0.1");
        setIni("Origine", "");
        setIni("Destinazione", app_.slash());
        setIni("EseguiDa", app_.slash());
        setIni("NomeEXE", "zor-sample-main");
        setIni("Parametri", "");
    }
    void TearDown() override {
        os::setMessageBoxHook(previousHook_);
        std::filesystem::current_path(cwd_);
        zorloader::setCurrentBlockSize(0);
    }
    void setIni(const char* key, const std::string& value, const char* section = "Loader") {
        os::WritePrivateProfileString(section, key, value, ini_);
    }
    zorloader::LoaderOptions options() {
        zorloader::LoaderOptions o;
        o.iniPath = ini_;
        o.logFolder = logs_.path();
        o.terminal = nullptr;
        o.pauseBeforeDownloadMs = 0;
        return o;
    }
    // The sample main program on the server, so that the run installs it.
    void serveMainProgram() {
        std::filesystem::copy_file(SAMPLE_MAIN, server_.path() + "/zor-sample-main",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Runs the loader; the main program has ended (or never started) when it returns.
    bool run(zorloader::LoaderOptions o) {
        zorloader::LoaderApp app(link_, std::move(o));
        bool result = app.LoaderStart();
        pid_ = app.startedProgram();
        return result;
    }
    bool run() { return run(options()); }
    std::string logText() const { return readFile(logs_.path() + "/ZorLoader.log"); }
    std::string app(const std::string& name) const { return app_.path() + "/" + name; }
    std::string server(const std::string& name) const { return server_.path() + "/" + name; }
    std::vector<std::string> appFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(app_.path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder server_, app_, logs_;
    std::string ini_;
    ServedLink link_;
    std::vector<os::MessageBoxRequest> boxes_;
    os::MessageBoxHook previousHook_;
    std::filesystem::path cwd_;
    int pid_ = 0;
};

// Sets a file's last-write time to a local date and time.
void setLocalTime(const std::string& path, int year, int month, int day, int h, int m, int s);
// Writes a file and gives it that time.
inline void placeFile(const std::string& path, const std::string& bytes, int year, int month, int day, int h, int m,
                      int s) {
    writeFile(path, bytes);
    setLocalTime(path, year, month, day, h, m, s);
}

}  // namespace loadertest
