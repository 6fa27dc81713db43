// dtaBarGraph_vo, the modal dialog that shows a chart of the host's rows with a
// choice of how many rows are drawn one by one, and copies the rows as text or the
// picture to the clipboard. Its dialog resource "DTABARGRAPH_VO" is registered
// with the class. GUI thread only.
#pragma once

namespace dizudar::dialog {

void registerDataDialogClass();

}  // namespace dizudar::dialog
