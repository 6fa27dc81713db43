// Evaluation over a table on the server: zorEvalDb sends the block and its
// FOR and WHILE conditions as macro texts (#EVALDB; a codeblock has no wire
// form and fails with NIL and a line in the driver log) with the area's record
// written first, then drops the record cache and applies the reply; on a
// local area it runs the runtime's DbEval (texts compiled first) and answers
// NIL, as it does when the reply cannot be applied. zorGetLastEvalResult asks
// for the block's last value. ZorDbLocate writes the record, goes to the top
// and has the server look forward for the first record the condition text
// holds for. On the area's thread.
#pragma once
#include "platform/runtime/usual.h"

namespace zorcdx {

rt::Usual zorEvalDb(const rt::Usual& block, const rt::Usual& forCond, const rt::Usual& whileCond,
                    const rt::Usual& next, const rt::Usual& record, const rt::Usual& rest, const rt::Usual& notify);
rt::Usual zorGetLastEvalResult();
// TRUE on the first record found; FALSE at end of file, or when the current
// area is not remote, the condition is no text or the reply cannot be applied.
bool ZorDbLocate(const rt::Usual& condition);

}  // namespace zorcdx
