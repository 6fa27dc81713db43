// The script executor: reads object code into a line table and walks it, with the
// arguments and every script variable as private memory variables of one run.
// Internal; VOSExecute (script.h) runs it with VOSBlockify as the converter.
// Runs nest; the module state they share is unlocked (one thread at a time).
#pragma once
#include <span>
#include <string_view>

#include "lumcdx/script/object_code.h"

namespace lumcdx::script {

rt::Usual runObjectCode(std::string_view objectCode, std::span<const rt::Usual> args, const TextConverter& convert);

}  // namespace lumcdx::script
