// The script engine of LUMCDX: typed access for C++ callers to the functions that
// the library also exports by name (module "LUMCDX"). Scripts of the line-oriented
// statement language compile to object code, are stored as ".VOX" files and run
// with up to 15 arguments. Failures never raise to the caller: they leave an error
// text (GetVOSError) and a last alert. Results are values owned by the caller.
// Module state is process-wide and unlocked: one thread uses the engine at a time.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "platform/runtime/array.h"

namespace lumcdx {

inline constexpr int kMaxScriptArgs = 15;

// Settings. Setters answer the value stored; a non-text value leaves a text
// setting as it is.
std::string GetVOSExtension();
std::string SetVOSExtension(const rt::Usual& ext);
std::string GetVOXExtension();
std::string SetVOXExtension(const rt::Usual& ext);
std::string GetVODExtension();
std::string SetVODExtension(const rt::Usual& ext);
std::string GetRAVuririPath();
std::string SetRAVuririPath(const rt::Usual& path);
rt::Usual GetVOSDebug();
rt::Usual SetVOSDebug(const rt::Usual& level);
std::string GetVOSDebugFileName();
std::string SetVOSDebugFileName(const rt::Usual& name);
std::string GetVOSError();
std::string SetVOSError(const rt::Usual& text);  // NIL clears
rt::Usual GetVOSLastLineNo();
rt::Usual SetVOSLastLineNo(const rt::Usual& line);
rt::Usual GetVOSRunBlock();
rt::Usual SetVOSRunBlock(const rt::Usual& block);
rt::Usual GetVOSPreprocessor();
bool GetVOSBombOut();

// Alerts: title CR LF text, kept as the last alert; nothing is displayed.
void VOSAlert(const rt::Usual& title = {}, const rt::Usual& text = {});
void VOSAnnounceError(const rt::Usual& error, const rt::Usual& message, const rt::Usual& text);
std::string VOSCRLF(const rt::Usual& count);
// The last alert; TakeVOSLastAlert also clears it.
std::string PeekVOSLastAlert();
std::string TakeVOSLastAlert();
// An expression text as a codeblock; a text the macro compiler rejects gives a
// block answering NIL, and an alert.
rt::Usual VOSBlockify(const rt::Usual& text);

// Debug stack and the per-line debug record.
void PushVOSDebug(const rt::Usual& name, const rt::Usual& source, const rt::Usual& objectCode);
void PopVOSDebug();
std::string GetVOSDebugName();
std::string GetVOSDebugSource();
std::string GetVOSDebugObject();
void VOSShowDebugInfo(const rt::Usual& entry);

// Stores of script statics and globals.
bool VOSIsStatic(const rt::Usual& script, const rt::Usual& name);
rt::Usual VOSGetStatic(const rt::Usual& script, const rt::Usual& name);
void VOSPostStatic(const rt::Usual& script, const rt::Usual& name, const rt::Usual& value);
void VOSPostGlobal(const rt::Usual& name, const rt::Usual& value);
rt::Array VOSGetGlobalList();  // the store itself, not a copy

// Compiling and running.
std::string VOSCompile(std::string_view source);
rt::Usual VOSExecute(std::string_view objectCode, std::span<const rt::Usual> args = {});
std::string CompileCode(std::string_view source, std::string_view name);
bool CompileScript(std::string_view fileName);
rt::Usual ExecuteCode(std::string_view objectCode, std::span<const rt::Usual> args = {});
rt::Usual ExecuteScript(std::string_view fileName, std::span<const rt::Usual> args = {});
std::string VOSTime12to24(const rt::Usual& time);

// Registers the exports and the class RAVURIRI (done once when the library loads).
void registerScriptExports();

}  // namespace lumcdx
