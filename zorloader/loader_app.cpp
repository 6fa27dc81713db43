#include "zorloader/loader_app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "platform/gui/gui_windows.h"
#include "platform/os/clock.h"
#include "platform/os/file_system.h"
#include "platform/os/message_box.h"
#include "platform/os/path_map.h"
#include "platform/os/process.h"
#include "platform/runtime/dates.h"
#include "platform/runtime/object.h"
#include "platform/runtime/text.h"
#include "platform/runtime/trace.h"
#include "zorloader/file_receiver.h"
#include "zorloader/file_times.h"
#include "zorloader/guarded_call.h"
#include "zorloader/listed_names.h"
#include "zorloader/main_program.h"
#include "zorloader/shown_text.h"

namespace zorloader {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr uint32_t kInputIdleMs = 5000;
// The client library's status of a connection it broke on a frame length it refuses.
constexpr int32_t kFrameRefusedStatus = 10040;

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

// One listed file as the compare reads it.
struct Listed {
    std::string name;
    std::optional<int64_t> size;  // none: not a whole number of bytes from 0 up
    int32_t date = 0;
    std::string time;
};

// A value's kind as the log names it.
std::string kindName(const rt::Usual& v) {
    switch (v.kind()) {
        case rt::Kind::Nil: return "NIL";
        case rt::Kind::Integer:
        case rt::Kind::Float: return "un numero";
        case rt::Kind::Date: return "una data";
        case rt::Kind::Array: return "un elenco";
        case rt::Kind::Object: return "un oggetto";
        case rt::Kind::String: return "un testo";
        case rt::Kind::Logic: return "un valore logico";
        case rt::Kind::Codeblock: return "un blocco di codice";
        case rt::Kind::Symbol: return "un simbolo";
        default: return "un valore";
    }
}

std::string counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The listed size: a whole number of bytes from 0 up, below 2^63 so that the
// counts of a transfer hold it.
std::optional<int64_t> listedSize(const rt::Usual& v) {
    if (v.isInteger()) return v.asInt() >= 0 ? std::optional<int64_t>(v.asInt()) : std::nullopt;
    if (!v.isFloat()) return std::nullopt;
    double d = v.asDouble();
    if (!(d >= 0.0) || d >= 9223372036854775808.0 || std::trunc(d) != d) return std::nullopt;
    return int64_t(d);
}

// Why an entry is not {name, size, date, time}; "" when it is. The size is
// judged apart, as the file's own refusal.
std::string shapeFault(const rt::Usual& entry) {
    if (!entry.isArray()) return "non \xE8 un elenco ma " + kindName(entry);
    rt::Array e = entry.array();
    for (size_t i = 0; i < e.size() && i < 4; ++i)
        if (e[i].isArray()) return "ha un elenco annidato in posizione " + std::to_string(i + 1);
    if (e.size() < 4) return "ha " + counted(e.size(), "posizione", "posizioni") + " invece di 4";
    if (!e[0].isString()) return "il nome \xE8 " + kindName(e[0]);
    if (!e[2].isDate()) return "la data \xE8 " + kindName(e[2]);
    if (!e[3].isString()) return "l'ora \xE8 " + kindName(e[3]);
    return {};
}

// The server's own text of an error reply: the client library adds the
// server's stack behind it.
std::string serverErrorText(const std::string& description) {
    size_t cut = description.rfind("\r\nServer Stack: ");
    return cut == std::string::npos ? description : description.substr(0, cut);
}

// What came in place of the listing, for the log.
std::string notAListing(const rt::Usual& v) {
    if (v.isNil())
        return "non \xE8 arrivato alcun elenco (NIL): il server non ne ha mandato uno, o ne ha mandato uno che il "
               "client non legge (oltre 64000 voci, o guasto)";
    std::string text = "il server ha mandato " + kindName(v) + " invece dell'elenco";
    if (v.isString()) {
        constexpr size_t kShownBytes = 100;
        std::string_view sent = v.str();
        text += ": \"" + shownText(sent.substr(0, kShownBytes)) + (sent.size() > kShownBytes ? "...\"" : "\"");
    }
    return text;
}

// Why a connection that broke during a call is lost, as the log names it.
std::string lostConnectionCause(int32_t status, const std::string& why) {
    if (status == kFrameRefusedStatus) return "il server ha mandato un frame di lunghezza non accettata";
    if (!why.empty()) return shownText(serverErrorText(why));
    return "nessuna risposta";
}

// "Porta": decimal digits naming a port from 1 to 65535, nothing else.
std::optional<int> portSetting(const std::string& text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

bool readListed(const rt::Usual& entry, Listed& out, std::string& fault) {
    fault = shapeFault(entry);
    if (!fault.empty()) return false;
    rt::Array e = entry.array();
    out.name = e[0].string();
    out.size = listedSize(e[1]);
    out.date = e[2].asDate();
    out.time = NormalizzaOra(e[3].str());
    // The entry's time is replaced in place, as later readers of the listing expect.
    e[3] = rt::Usual(out.time);
    return true;
}

}  // namespace

void LoaderApp::LogToFile(std::string_view text) {
    // Lines that go to the terminal when the log cannot take them start on a line of their own.
    if (dialog_ && log_.failed()) dialog_->BreakTerminalLine();
    log_.LogToFile(text);
}

std::string SizeToString(int64_t bytes) {
    double kb = double(bytes) / 1024.0;
    if (kb <= 1000.0) return decimal2(kb) + " Kb";
    return decimal2(kb / 1024.0) + " Mb";
}

std::string withFolderSeparator(const std::string& folder) {
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/' || !os::folderExists(folder)) return folder;
    bool windowsText = folder.find('\\') != std::string::npos || (folder.size() == 2 && folder[1] == ':');
    return folder + (windowsText && folder.find('/') == std::string::npos ? '\\' : '/');
}

std::string absoluteIniPath(std::string_view path) {
    std::string mapped = os::mapPath(path.empty() ? kDefaultIniPath : path);
    std::error_code ec;
    std::filesystem::path p(mapped);
    if (p.is_relative()) p = std::filesystem::absolute(p, ec).lexically_normal();
    return ec ? mapped : p.string();
}

LoaderApp::LoaderApp(EngineLink& link, LoaderOptions options)
    : link_(link),
      options_(std::move(options)),
      log_(options_.logFolder.empty() ? os::programFolder() : options_.logFolder),
      // Resolved now: the run changes into EseguiDa before it reads the last keys.
      ini_(absoluteIniPath(options_.iniPath), [this](const std::string& reason) {
          LogToFile(" - *** Impossibile aggiornare il file di impostazioni " + ini_.path() +
                    (reason.empty() ? std::string() : ": " + reason) + " ***");
      }) {
    options_.iniPath = ini_.path();
    std::error_code ec;
    startFolder_ = std::filesystem::current_path(ec).string();
}

LoaderApp::~LoaderApp() = default;

WaitDialog& LoaderApp::dialog() {
    if (!dialog_) dialog_ = std::make_unique<WaitDialog>(options_.terminal);
    return *dialog_;
}

int LoaderApp::Start() {
    LoaderStart();
    rt::CollectForced();
    fs_.reset();
    guarded([&] { link_.close(); });
    return exitStatus_;
}

void LoaderApp::settingError(const std::string& message, const std::string& logLine) {
    worsen(kExitSettings);
    LogToFile(" - *** " + logLine + " ***");
    if (dialog_) dialog_->BreakTerminalLine();
    os::MessageBox(0, message, "Loader", os::MB_OK | os::MB_ICONERROR);
}

// A missing INI file is the Part's first run: defaults, written back. One that
// exists and cannot be read would be read as empty, with every default.
bool LoaderApp::iniUsable() {
    const std::string& path = ini_.path();
    struct stat st{};
    std::string why;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        why = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        why = "\xE8 una cartella";
    } else if (!S_ISREG(st.st_mode)) {
        why = "non \xE8 un file";
    } else {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        why = std::strerror(errno);
    }
    settingError("Impossibile leggere il file di impostazioni " + path + std::string(kCrLf) + "(" + why + ").",
                 "Impossibile leggere il file di impostazioni " + path + ": " + why);
    return false;
}

std::string LoaderApp::fromStartFolder(const std::string& folder) const {
    // Rooted ("/x", "\x", "\\host\share") or on a drive ("C:\x", "C:x"): as it stands.
    bool drive = folder.size() >= 2 && folder[1] == ':';
    if (folder.empty() || startFolder_.empty() || folder[0] == '/' || folder[0] == '\\' || drive) return folder;
    std::string slashed = folder;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // Matched against the disk from the starting folder, whatever folder is current now.
    return os::mapPath((std::filesystem::path(startFolder_) / slashed).lexically_normal().string());
}

std::string LoaderApp::programFolder() {
    std::string dest = withFolderSeparator(fromStartFolder(ini_.Peek("Loader", "Destinazione", "*.*")));
    return os::folderExists(dest) ? dest : std::string();
}

bool LoaderApp::LoaderStart() {
    exitStatus_ = kExitStarted;
    if (!iniUsable()) return false;
    FabIniFileX& ini = ini_;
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
    std::string portText = ini.GetString("Loader", "Porta", "1024");
    std::optional<int> port = portSetting(portText);
    bool compression = ini.GetString("Loader", "ZOR:Compression", "NO") == "SI";
    bool http = ini.GetString("Loader", "ConnectMode", "ZOR") == "HTTP";
    bool anyFailed = false;
    bool connected = false;
    where_ = server + ":" + portText;
    if (!port) {
        settingError("Porta " + portText + " non valida:" + std::string(kCrLf) + "deve essere un numero da 1 a 65535.",
                     "Porta " + portText + " non valida: deve essere un numero da 1 a 65535");
    } else {
        connected = Connetti(server, *port, compression, http);
    }
    if (!connected) {
        worsen(kExitNotUpdated);
        if (port) {
            LogToFile(" - *** Connessione a " + server + ":" + portText +
                      " non riuscita: " + shownText(connectFailure_) + " ***");
            std::string shown = ini.GetString("Loader", "Server", "localhost");
            int32_t status = -1;
            guarded([&] { status = link_.lastError(); });
            dialog_->BreakTerminalLine();
            os::MessageBox(0,
                           "Connessione a " + shown + std::string(kCrLf) + "Non Riuscita!" + std::string(kCrLf) +
                               "Errore: " + std::to_string(status),
                           "Loader", os::MB_OK);
        }
        if (!options_.snapshotPath.empty()) dialog_->Snapshot(options_.snapshotPath);
        dialog_->EndDialog();
    } else {
        dialog_->SetTxt("CONNESSO...");
        gui::SetThemesEnabled(ini.GetString("Generale", "XPtheme", "SI") == "SI");
        std::string listedFrom = ini.GetString("Loader", "Origine", "");
        rt::Usual listing;
        bool listed = serverListing(listedFrom + "*.*", where_, listing);
        dialog_->SetTxt("VERIFICA APPLICAZIONE");
        DoEvents();

        // Files go into the folder the setting names, never beside it.
        std::string dest = withFolderSeparator(ini.GetString("Loader", "Destinazione", "*.*"));
        if (!os::folderExists(dest)) {
            worsen(kExitSettings);
            LogToFile(" - *** Il percorso " + dest + " non esiste ***");
            dialog_->BreakTerminalLine();
            os::MessageBox(0, "Il percorso " + dest + std::string(kCrLf) + "non esiste.", "Loader", os::MB_OK);
            return false;
        }
        std::string origine = ini.GetString("Loader", "Origine", "*.*");
        dest = withFolderSeparator(ini.GetString("Loader", "Destinazione", "*.*"));
        std::string nomeIni = ini.GetString("Loader", "NomeINI", "");
        mainProgramName_ = rt::upper(ini.Peek("Loader", "NomeEXE", ""));
        if (listed) {
            anyFailed = ScaricaFilesAggiornati(listing.array(), origine, dest, nomeIni);
        } else {
            // No listing came: nothing could be compared.
            anyFailed = true;
        }
        if (anyFailed) {
            worsen(kExitNotUpdated);
            dialog_->SetError("Uno o pi\xF9 files non sono stati aggiornati!");
        }
    }
    startMainProgram();
    if (!options_.snapshotPath.empty() && dialog_->open()) dialog_->Snapshot(options_.snapshotPath);
    dialog_->EndDialog();
    return true;
}

void LoaderApp::startMainProgram() {
    FabIniFileX& ini = ini_;
    dialog_->SetTxt("========================================");
    dialog_->SetTxt("AVVIO APPLICAZIONE IN CORSO...");
    DoEvents();
    // The program is EseguiDa + NomeEXE, started in EseguiDa: a relative
    // EseguiDa is taken from the folder the loader started in, once, and not
    // again from inside itself once the run has entered it.
    std::string runFrom = withFolderSeparator(fromStartFolder(ini.GetString("Loader", "EseguiDa", "")));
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
    int why = errno;
    worsen(kExitNotStarted);
    LogToFile(" - *** Avvio di " + program + " non riuscito: " + std::strerror(why) + " ***");
    dialog().BreakTerminalLine();
    os::MessageBox(0,
                   "Attenzione! Non \xE8 stato possibile avviare il programma." + std::string(kCrLf) +
                       "Probabilmente uno o pi\xF9 file sono corrotti." + std::string(kCrLf) +
                       "Premendo OK alcuni file verranno eliminati automaticamente per scaricarli nuovamente al "
                       "successivo tentativo, " +
                       std::string(kCrLf) + "ma se il problema non si risolvesse si consiglia di contattare l'assistenza.",
                   "Loader", os::MB_OK | os::MB_ICONERROR);
    // Erasing makes the next run fetch the files again only in the folder it
    // updates; anywhere else it would only destroy what the user never named.
    std::string folder = programFolder();
    std::error_code ec;
    if (runFrom.empty() || folder.empty() ||
        !std::filesystem::equivalent(os::mapPath(runFrom), os::mapPath(folder), ec)) {
        xqout("ZORLOADER: EseguiDa is not the program folder; no file erased");
        return;
    }
    for (const char* name : kProductFiles) os::FErase(runFrom + name);
}

bool LoaderApp::Connetti(const std::string& server, int port, bool compression, bool http) {
    xqout("APP:CONNETTI");
    xqout(server);
    xqout(std::to_string(port));
    xqout(compression ? ".T." : ".F.");
    xqout(http ? ".T." : ".F.");
    connectFailure_.clear();
    // The login's credentials are settings read without write-back: the
    // password is never written into the INI file, nor logged.
    std::string user = ini_.GetSecret("Loader", "User", "Loader");
    std::string password = ini_.GetSecret("Loader", "Password", "_Kestro_");
    bool ok = false;
    std::string why;
    guarded([&] { ok = link_.open(server, user, password, port, http); }, &why);
    if (!ok) {
        xqout("RETURN FALSE");
        connectFailure_ = why.empty() ? link_.failureCause(server, port, user) : why;
        return false;
    }
    ok = false;
    guarded([&] { ok = link_.setProfile("Ftp"); });
    if (!ok) {
        xqout("RETURN FALSE");
        connectFailure_ = "il server non offre il profilo Ftp";
        return false;
    }
    xqout("OK");
    guarded([&] { link_.enableCompression(compression); });
    if (!guarded([&] { fs_ = link_.makeFileSystem(); }, &why)) {
        xqout("ZORFS:INIT " + why);
        xqout("RETURN FALSE");
        connectFailure_ = "il server non crea il file system remoto (" + why + ")";
        fs_.reset();
        return false;
    }
    return true;
}

bool LoaderApp::serverListing(const std::string& mask, const std::string& where, rt::Usual& listing) {
    std::string why;
    bool answered = guarded([&] { listing = fs_->Dir(rt::Usual(mask)); }, &why);
    if (answered && listing.isArray()) return true;
    if (!answered) xqout("ZORFS:DIR " + why);
    // A failed request leaves its cause in the connection's status; a server's
    // error reply leaves the connection as it was.
    int32_t status = 0;
    guarded([&] { status = link_.lastError(); });
    if (status != 0) {
        LogToFile(" - *** Connessione a " + where + " interrotta durante l'elenco dei file: " +
                  lostConnectionCause(status, why) + " (stato " + std::to_string(status) + ") ***");
    } else if (!answered) {
        LogToFile(" - *** Elenco dei file del server non leggibile: il server ha risposto con un errore: " +
                  shownText(serverErrorText(why)) + " ***");
    } else {
        LogToFile(" - *** Elenco dei file del server non leggibile: " + notAListing(listing) + " ***");
    }
    return false;
}

bool LoaderApp::connectionLostDuring(const std::string& name) {
    int32_t status = 0;
    guarded([&] { status = link_.lastError(); });
    if (status == 0) return false;
    LogToFile(" - *** Connessione a " + where_ + " interrotta durante la ricezione di " + shownText(name) + ": " +
              lostConnectionCause(status, "") + " (stato " + std::to_string(status) + ") ***");
    return true;
}

void LoaderApp::pauseBeforeDownload() {
    uint32_t start = os::GetTickCount();
    while (!os::tickElapsed(start, options_.pauseBeforeDownloadMs, os::GetTickCount())) {
        DoEvents();
        os::Sleep(5);
    }
}

// A complete file waiting to be moved into place, with what its outcome needs.
struct LoaderApp::Commit {
    std::unique_ptr<ReplacementFile> out;
    std::string name;   // as listed, for the status line and the log
    std::string local;  // the path the file's date goes to
    int32_t date = 0;
    std::string time;   // hours and minutes
    bool executable = false;
    bool moved = false;
    std::string why;
    JobThread* thread = nullptr;
};

void LoaderApp::reportFailure(const std::string& name, int code) {
    settleCommit();
    logFailure(name, code);
}

void LoaderApp::logFailure(const std::string& name, int code) {
    dialog().SetTxt("Errore: " + name + " " + std::to_string(code));
    LogToFile(" - *** Errore Ricezione File ***" + std::string(kCrLf) + shownText(name) + " " + std::to_string(code));
    anyFailed_ = true;
}

void LoaderApp::settleOldestCommit() {
    std::unique_ptr<Commit> c = std::move(commits_.front());
    commits_.pop_front();
    c->thread->wait();
    if (c->moved) {
        SetFDateTime(c->local, c->date, c->time);
        return;
    }
    xqout("APP:RICEVIFILE " + c->why);
    c->out->discard();
    dialog().SetIco(6);
    logFailure(c->name, kNotMoved);
}

void LoaderApp::settleCommit() {
    while (!commits_.empty()) settleOldestCommit();
}

void LoaderApp::settleCommitsMaking(const std::string& upperName) {
    for (const auto& c : commits_) {
        std::string other = rt::upper(c->name);
        if (other == upperName || other == upperName + ".OLD" || other + ".OLD" == upperName) {
            settleCommit();
            return;
        }
    }
}

void LoaderApp::commitLater(std::unique_ptr<Commit> c) {
    if (commits_.size() >= kCommitsInFlight) settleOldestCommit();
    // The oldest file handed to this thread was settled above or before.
    size_t slot = commitsHanded_++ % kCommitsInFlight;
    if (committers_.size() <= slot) committers_.resize(slot + 1);
    if (!committers_[slot]) committers_[slot] = std::make_unique<JobThread>();
    c->thread = committers_[slot].get();
    Commit* job = c.get();
    commits_.push_back(std::move(c));
    job->thread->run([job] { job->moved = job->out->commit(true, job->executable, &job->why); });
}

bool LoaderApp::ScaricaFilesAggiornati(const rt::Array& files, const std::string& origine,
                                       const std::string& destinazione, const std::string& nomeIni) {
    dialog().SetProg("Verifica Aggiornamenti");
    if (int removed = removeStaleTemporaryFiles(destinazione))
        xqout("ZORLOADER: " + std::to_string(removed) + " temporary file(s) of an earlier run removed");
    std::vector<os::DirEntry> local = os::Directory(destinazione + "*.*");
    // The first local entry of each name in upper case. Beside it every name
    // the folder holds (folders, links and hidden files too) and those a
    // download of this run may make (the file and its ".old"): any other name
    // has nothing in the folder, in any case, and needs no look-up there.
    std::unordered_map<std::string, size_t> localByName;
    for (size_t i = 0; i < local.size(); ++i) localByName.emplace(rt::upper(local[i].name), i);
    const std::string mappedFolder = withFolderSeparator(os::mapPath(destinazione));
    std::unordered_set<std::string> taken;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(mappedFolder, ec))
        taken.insert(rt::upper(e.path().filename().string()));
    const bool listed = !ec && !mappedFolder.empty();
    anyFailed_ = false;
    size_t wrongShapes = 0;
    std::string firstWrongShape;
    size_t n = files.size();
    for (size_t i = 0; i < n; ++i) {
        dialog().SetProg2(int((i + 1) * 100 / n));
        Listed s;
        std::string fault;
        if (!readListed(files[i], s, fault)) {
            if (wrongShapes++ == 0) firstWrongShape = "la voce " + std::to_string(i + 1) + ", " + fault;
            anyFailed_ = true;
            continue;
        }
        auto failed = [&](int code) { reportFailure(s.name, code); };
        if (!isPlainFileName(s.name)) {
            failed(kNameRefused);
            continue;
        }
        if (!s.size) {
            failed(kSizeRefused);
            continue;
        }
        std::string upperName = rt::upper(s.name);
        auto at = localByName.find(upperName);
        const os::DirEntry* found = at == localByName.end() ? nullptr : &local[at->second];
        bool wanted;
        if (found) {
            wanted = isServerNewer(s.date, s.time, found->date, found->time);
        } else {
            size_t dot = upperName.rfind('.');
            std::string ext = dot == std::string::npos ? std::string() : upperName.substr(dot);
            wanted = ext != ".INI" || upperName == rt::upper(nomeIni);
        }
        if (wanted && found) {
            settleCommit();
            LogToFile(" - *** Ricezione File ***" + std::string(kCrLf) + "NEW: " + shownText(s.name) + " " +
                      rt::dateText(s.date) + " " + s.time + std::string(kCrLf) + "OLD: " + shownText(found->name) +
                      " " + rt::dateText(found->date) + " " + found->time + std::string(kCrLf));
            DoEvents();
        }
        if (wanted && *s.size > 0) {
            pauseBeforeDownload();
            // A name that a file under way makes (itself or its ".old") waits
            // for it: the path is matched against the folder as that file leaves it.
            settleCommitsMaking(upperName);
            bool unknown = listed && !taken.count(upperName);
            std::unique_ptr<Commit> later;
            int r = receiveFile(origine + s.name, destinazione + s.name, *s.size,
                                unknown ? mappedFolder + s.name : std::string(), &later);
            taken.insert(upperName);
            taken.insert(upperName + ".OLD");
            if (r == kCommitLater) {
                later->name = s.name;
                later->local = destinazione + s.name;
                later->date = s.date;
                later->time = s.time.substr(0, 5);
                commitLater(std::move(later));
            } else if (r != kReceived) {
                failed(r);
                // A lost connection fails every file after it: none is asked for.
                if (connectionLostDuring(s.name)) break;
            } else {
                settleCommit();
                SetFDateTime(destinazione + s.name, s.date, s.time.substr(0, 5));
            }
        }
        DoEvents();
        rt::CollectForced();
    }
    settleCommit();
    committers_.clear();
    commitsHanded_ = 0;
    opener_.reset();
    if (wrongShapes > 0)
        LogToFile(" - *** Elenco dei file del server: " + counted(wrongShapes, "voce", "voci") +
                  " di forma errata; la prima, " + firstWrongShape + " ***");
    dialog().SetProg2(100);
    DoEvents();
    dialog().SetProg("Apertura Programma");
    return anyFailed_;
}

int LoaderApp::RiceviFile(const std::string& remote, const std::string& local, int64_t size) {
    return receiveFile(remote, local, size, {});
}

int LoaderApp::receiveFile(const std::string& remote, const std::string& local, int64_t size,
                           const std::string& mapped, std::unique_ptr<Commit>* later) {
    std::string display = afterLastBackslash(local);
    std::string upperName = rt::upper(local);
    int code = fileTypeCode(upperName);
    if (!fs_) return kOpenFailed;
    auto file = std::make_unique<ReplacementFile>(mapped.empty() ? local : mapped, !mapped.empty());
    ReplacementFile& out = *file;
    std::string why;
    bool made = false;
    // During the compare the temporary file is made while the server opens its file.
    if (later) {
        if (!opener_) opener_ = std::make_unique<JobThread>();
        opener_->run([&] { made = out.open(&why); });
    }
    // Where the link sends without waiting, the open goes with the first read:
    // bytes in that block say the file is open. Otherwise (an empty file, a
    // failed open, a failed read) OPENFILE is asked again and its answer waited for.
    rt::Usual first;
    int32_t firstAsked = 0;
    bool opened = false;
    bool answered = true;
    guarded([&] {
        if (fs_->OpenFileUnanswered(rt::Usual(remote))) first = fs_->GetFileBlock(0, &firstAsked);
    });
    if (first.isString() && !first.str().empty()) opened = true;
    else answered = guarded([&] { opened = fs_->OpenFile(rt::Usual(remote)).asLogic(); });
    if (later) opener_->wait();
    else if (opened) made = out.open(&why);
    if (!opened) {
        file.reset();
        if (answered && (code == 2 || code == 4)) {
            settleCommit();
            dialog().BreakTerminalLine();
            os::MessageBox(0,
                           "Attenzione! Il file " + shownText(display) +
                               " \xE8 probabilmente in uso o bloccato sul server." + std::string(kCrLf) +
                               "Verificare e provvedere al suo sblocco",
                           "karNEX Loader", os::MB_OK);
        }
        return kOpenFailed;
    }
    if (!made) {
        xqout("APP:RICEVIFILE " + why);
        guarded([&] { fs_->CloseFileUnanswered(); });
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
    if (!first.str().empty()) {
        loop.first = &first;
        loop.firstAsked = firstAsked;
    }
    loop.beforeBlock = [&](int64_t received) { dialog().SetProg(progressText(received)); };
    loop.afterBlock = [&](int64_t) { DoEvents(); };
    int64_t received = 0;
    bool complete = receiveBlocks(*fs_, out, loop, received, &why);
    if (received > 0) dialog().SetProg(progressText(received));
    guarded([&] { fs_->CloseFileUnanswered(); });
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
        // Moved into place later only while the connection is sound: a lost
        // one is logged right after the file, which ends the compare.
        int32_t status = -1;
        if (later) guarded([&] { status = link_.lastError(); });
        if (later && status == 0) {
            *later = std::make_unique<Commit>();
            (*later)->out = std::move(file);
            (*later)->executable = executable;
            DoEvents();
            return kCommitLater;
        }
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
