#include "zorloader/loader_app.h"

#include <cstdio>

#include "platform/gui/gui_windows.h"
#include "platform/os/clock.h"
#include "platform/os/file_system.h"
#include "platform/os/ini_file.h"
#include "platform/os/message_box.h"
#include "platform/os/process.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/numtext.h"
#include "platform/runtime/object.h"
#include "platform/runtime/text.h"
#include "platform/runtime/trace.h"
#include "zorloader/file_receiver.h"
#include "zorloader/file_times.h"
#include "zorloader/guarded_call.h"
#include "zorloader/listed_names.h"
#include "zorloader/main_program.h"

namespace zorloader {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr uint32_t kInputIdleMs = 5000;

// The product files erased when the main program cannot start, so that the
// next run fetches them again as missing files.
constexpr const char* kProductFiles[] = {"KARNEX.EXE",       "KARNEXLIB.DLL",  "KARNEXRES.DLL",
                                         "KARNEXREPORT.DLL", "RAVODORAVU.DLL", "MUV.DLL"};

void xqout(std::string_view text) { rt::trace(text); }

std::string decimal2(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

int fileTypeCode(const std::string& upperName) {
    if (upperName.find(".EXE") != std::string::npos) return 2;
    if (upperName.find(".RPT") != std::string::npos) return 3;
    if (upperName.find(".DLL") != std::string::npos) return 4;
    return 5;
}

std::string afterLastBackslash(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// One listed file as the compare reads it; false for an entry of another shape.
struct Listed {
    std::string name;
    int64_t size = 0;
    int32_t date = 0;
    std::string time;
};

bool readListed(const rt::Usual& entry, Listed& out) {
    if (!entry.isArray()) return false;
    rt::Array e = entry.array();
    if (e.size() < 4 || !e[0].isString() || !e[1].isNumeric()) return false;
    out.name = e[0].string();
    out.size = e[1].toInt64();
    out.date = e[2].isDate() ? e[2].asDate() : 0;
    out.time = NormalizzaOra(e[3].str());
    // The entry's time is replaced in place, as later readers of the listing expect.
    e[3] = rt::Usual(out.time);
    return true;
}

}  // namespace

std::string SizeToString(int64_t bytes) {
    double kb = double(bytes) / 1024.0;
    if (kb <= 1000.0) return decimal2(kb) + " Kb";
    return decimal2(kb / 1024.0) + " Mb";
}

LoaderApp::LoaderApp(EngineLink& link, LoaderOptions options)
    : link_(link), options_(std::move(options)), log_(options_.logFolder.empty() ? os::programFolder() : options_.logFolder) {
    if (options_.iniPath.empty()) options_.iniPath = std::string(kDefaultIniPath);
}

LoaderApp::~LoaderApp() = default;

WaitDialog& LoaderApp::dialog() {
    if (!dialog_) dialog_ = std::make_unique<WaitDialog>(options_.terminal);
    return *dialog_;
}

void LoaderApp::Start() {
    LoaderStart();
    rt::CollectForced();
    fs_.reset();
    guarded([&] { link_.close(); });
}

bool LoaderApp::LoaderStart() {
    FabIniFileX ini(options_.iniPath);
    // Only operating systems below major version 4 started a local engine
    // service here; this one is never below 4.

    std::string title = ini.GetString("Loader", "Titolo", "");
    dialog_ = std::make_unique<WaitDialog>(options_.terminal);
    dialog_->SetTit(title);
    MakeRoundCnt(dialog_->object(), 6, 6);
    dialog_->Show();
    DoEvents();

    dialog_->SetTxt("CONNESSIONE A " + ini.GetString("Loader", "Server", "localhost") + "...");
    std::string server = ini.GetString("Loader", "Server", "localhost");
    int port = int(rt::Val(rt::Usual(ini.GetString("Loader", "Porta", "1024"))).toInt64());
    bool compression = ini.GetString("Loader", "ZOR:Compression", "NO") == "SI";
    bool http = ini.GetString("Loader", "ConnectMode", "ZOR") == "HTTP";
    bool anyFailed = false;
    bool connected = Connetti(server, port, compression, http);
    if (!connected) {
        std::string shown = ini.GetString("Loader", "Server", "localhost");
        int32_t status = -1;
        guarded([&] { status = link_.lastError(); });
        dialog_->BreakTerminalLine();
        os::MessageBox(0,
                       "Connessione a " + shown + std::string(kCrLf) + "Non Riuscita!" + std::string(kCrLf) +
                           "Errore: " + std::to_string(status),
                       "Loader", os::MB_OK);
        if (!options_.snapshotPath.empty()) dialog_->Snapshot(options_.snapshotPath);
        dialog_->EndDialog();
    } else {
        dialog_->SetTxt("CONNESSO...");
        gui::SetThemesEnabled(ini.GetString("Generale", "XPtheme", "SI") == "SI");
        std::string listedFrom = ini.GetString("Loader", "Origine", "");
        rt::Usual listing;
        std::string why;
        if (!guarded([&] { listing = fs_->Dir(rt::Usual(listedFrom + "*.*")); }, &why)) xqout("ZORFS:DIR " + why);
        dialog_->SetTxt("VERIFICA APPLICAZIONE");
        DoEvents();

        std::string dest = ini.GetString("Loader", "Destinazione", "*.*");
        // An existing folder without files is a first installation.
        if (!os::File(dest + "*.*") && !os::folderExists(dest)) {
            dialog_->BreakTerminalLine();
            os::MessageBox(0, "Il percorso " + dest + std::string(kCrLf) + "non esiste.", "Loader", os::MB_OK);
            return false;
        }
        std::string origine = ini.GetString("Loader", "Origine", "*.*");
        dest = ini.GetString("Loader", "Destinazione", "*.*");
        std::string nomeIni = ini.GetString("Loader", "NomeINI", "");
        mainProgramName_ = rt::upper(os::GetPrivateProfileString("Loader", "NomeEXE", "", options_.iniPath));
        if (listing.isArray()) {
            anyFailed = ScaricaFilesAggiornati(listing.array(), origine, dest, nomeIni);
        } else {
            // No listing came back: nothing could be compared.
            anyFailed = true;
        }
        if (anyFailed) dialog_->SetError("Uno o pi\xF9 files non sono stati aggiornati!");
    }
    startMainProgram(ini);
    if (!options_.snapshotPath.empty() && dialog_->open()) dialog_->Snapshot(options_.snapshotPath);
    dialog_->EndDialog();
    return true;
}

void LoaderApp::startMainProgram(FabIniFileX& ini) {
    dialog_->SetTxt("========================================");
    dialog_->SetTxt("AVVIO APPLICAZIONE IN CORSO...");
    DoEvents();
    std::string runFrom = ini.GetString("Loader", "EseguiDa", "");
    std::string parameters = ini.GetString("Loader", "Parametri", "");
    if (!runFrom.empty()) os::DirChange(runFrom);
    std::string program = runFrom + ini.GetString("Loader", "NomeEXE", "");
    DoEvents();
    int pid = MyWinExec(mainProgramArgv(program, parameters), runFrom, false);
    if (pid != 0) {
        startedPid_ = pid;
        os::WaitForInputIdle(pid, kInputIdleMs);
        os::releaseProcess(pid);
        return;
    }
    dialog().BreakTerminalLine();
    os::MessageBox(0,
                   "Attenzione! Non \xE8 stato possibile avviare il programma." + std::string(kCrLf) +
                       "Probabilmente uno o pi\xF9 file sono corrotti." + std::string(kCrLf) +
                       "Premendo OK alcuni file verranno eliminati automaticamente per scaricarli nuovamente al "
                       "successivo tentativo, " +
                       std::string(kCrLf) + "ma se il problema non si risolvesse si consiglia di contattare l'assistenza.",
                   "Loader", os::MB_OK | os::MB_ICONERROR);
    std::string again = ini.GetString("Loader", "EseguiDa", "");
    for (const char* name : kProductFiles) os::FErase(again + name);
}

bool LoaderApp::Connetti(const std::string& server, int port, bool compression, bool http) {
    xqout("APP:CONNETTI");
    xqout(server);
    xqout(std::to_string(port));
    xqout(compression ? ".T." : ".F.");
    xqout(http ? ".T." : ".F.");
    FabIniFileX ini(options_.iniPath);
    // The login's credentials are settings read without write-back: the
    // password is never written into the INI file, nor logged.
    std::string user = ini.GetSecret("Loader", "User", "Loader");
    std::string password = ini.GetSecret("Loader", "Password", "_Kestro_");
    bool ok = false;
    guarded([&] { ok = link_.open(server, user, password, port, http); });
    if (!ok) {
        xqout("RETURN FALSE");
        return false;
    }
    ok = false;
    guarded([&] { ok = link_.setProfile("Ftp"); });
    if (!ok) {
        xqout("RETURN FALSE");
        return false;
    }
    xqout("OK");
    guarded([&] { link_.enableCompression(compression); });
    std::string why;
    if (!guarded([&] { fs_ = link_.makeFileSystem(); }, &why)) {
        xqout("ZORFS:INIT " + why);
        xqout("RETURN FALSE");
        fs_.reset();
        return false;
    }
    return true;
}

void LoaderApp::pauseBeforeDownload() {
    uint32_t start = os::GetTickCount();
    while (!os::tickElapsed(start, options_.pauseBeforeDownloadMs, os::GetTickCount())) {
        DoEvents();
        os::Sleep(5);
    }
}

bool LoaderApp::ScaricaFilesAggiornati(const rt::Array& files, const std::string& origine,
                                       const std::string& destinazione, const std::string& nomeIni) {
    dialog().SetProg("Verifica Aggiornamenti");
    std::vector<os::DirEntry> local = os::Directory(destinazione + "*.*");
    bool anyFailed = false;
    size_t n = files.size();
    for (size_t i = 0; i < n; ++i) {
        dialog().SetProg2(int((i + 1) * 100 / n));
        Listed s;
        if (!readListed(files[i], s)) {
            xqout("ZORLOADER: a listed entry of another shape");
            anyFailed = true;
            continue;
        }
        auto failed = [&](int code) {
            dialog().SetTxt("Errore: " + s.name + " " + std::to_string(code));
            LogToFile(" - *** Errore Ricezione File ***" + std::string(kCrLf) + s.name + " " + std::to_string(code));
            anyFailed = true;
        };
        if (!isPlainFileName(s.name)) {
            failed(kNameRefused);
            continue;
        }
        std::string upperName = rt::upper(s.name);
        const os::DirEntry* found = nullptr;
        for (const os::DirEntry& e : local)
            if (rt::upper(e.name) == upperName) {
                found = &e;
                break;
            }
        bool wanted;
        if (found) {
            wanted = isServerNewer(s.date, s.time, found->date, found->time);
        } else {
            size_t dot = upperName.rfind('.');
            std::string ext = dot == std::string::npos ? std::string() : upperName.substr(dot);
            wanted = ext != ".INI" || upperName == rt::upper(nomeIni);
        }
        if (wanted && found) {
            LogToFile(" - *** Ricezione File ***" + std::string(kCrLf) + "NEW: " + s.name + " " +
                      rt::dateText(s.date) + " " + s.time + std::string(kCrLf) + "OLD: " + found->name + " " +
                      rt::dateText(found->date) + " " + found->time + std::string(kCrLf));
            DoEvents();
        }
        if (wanted && s.size > 0) {
            pauseBeforeDownload();
            int r = RiceviFile(origine + s.name, destinazione + s.name, s.size);
            if (r != kReceived) failed(r);
            else SetFDateTime(destinazione + s.name, s.date, s.time.substr(0, 5));
        }
        DoEvents();
        rt::CollectForced();
    }
    dialog().SetProg2(100);
    DoEvents();
    dialog().SetProg("Apertura Programma");
    return anyFailed;
}

int LoaderApp::RiceviFile(const std::string& remote, const std::string& local, int64_t size) {
    std::string display = afterLastBackslash(local);
    std::string upperName = rt::upper(local);
    int code = fileTypeCode(upperName);
    if (!fs_) return kOpenFailed;
    bool opened = false;
    bool answered = guarded([&] { opened = fs_->OpenFile(rt::Usual(remote)).asLogic(); });
    if (!opened) {
        if (answered && (code == 2 || code == 4)) {
            dialog().BreakTerminalLine();
            os::MessageBox(0,
                           "Attenzione! Il file " + display + " \xE8 probabilmente in uso o bloccato sul server." +
                               std::string(kCrLf) + "Verificare e provvedere al suo sblocco",
                           "karNEX Loader", os::MB_OK);
        }
        return kOpenFailed;
    }
    ReplacementFile out(local);
    std::string why;
    if (!out.open(&why)) {
        xqout("APP:RICEVIFILE " + why);
        guarded([&] { fs_->CloseFile(); });
        dialog().SetIco(6);
        return kLocalFailure;
    }
    dialog().SetTxt(display);
    DoEvents();
    double start = double(os::nowMs()) / 1000.0;
    auto progressText = [&](int64_t received) {
        double elapsed = double(os::nowMs()) / 1000.0 - start;
        if (received > 0 && elapsed > 0) {
            double rate = double(received / 1024) / elapsed;
            return display + "  " + SizeToString(received) + " / " + SizeToString(size) + std::string(10, ' ') +
                   decimal2(rate) + "Kb/s";
        }
        return display + " .../...";
    };
    BlockLoop loop;
    loop.limit = size;
    loop.beforeBlock = [&](int64_t received) { dialog().SetProg(progressText(received)); };
    loop.afterBlock = [&](int64_t) { DoEvents(); };
    int64_t received = 0;
    bool complete = receiveBlocks(*fs_, out, loop, received, &why);
    if (received > 0) dialog().SetProg(progressText(received));
    guarded([&] { fs_->CloseFile(); });
    xqout("APP:RICEVIFILE");
    xqout(local);
    xqout(std::to_string(size));
    xqout(std::to_string(received));
    int result = kReceived;
    if (!complete && why.rfind("cannot write", 0) == 0) {
        result = kLocalFailure;
    } else if (!complete || received != size) {
        if (!why.empty()) xqout("APP:RICEVIFILE " + why);
        result = kWrongSize;
    } else {
        if (out.targetExisted()) xqout("File already esists");
        bool executable = !mainProgramName_.empty() && rt::upper(display) == mainProgramName_;
        if (!out.commit(true, executable, &why)) {
            xqout("APP:RICEVIFILE " + why);
            result = kNotMoved;
        }
    }
    if (result != kReceived) {
        out.discard();
        dialog().SetIco(6);
    }
    DoEvents();
    return result;
}

}  // namespace zorloader
