#pragma once
#include "pages/PageOutput.h"

// The pages of a run whose text, turn or layers are made beside the scanner.
// Each page's lines also make its grey copy (pages/RecognitionImage) where
// its text is read or its turn measured, and a grey or colour page's rows are
// held for its layers (pages/layers/HeldPage) unless each page is to stay one
// picture; at the page's end the page waits on the text stage, while the
// scanner reads the next. A file of its own is published when its text
// is in; a document takes each page's text in order, and is completed and
// published after its last page's. The files stay unnamed until then, so
// nothing unfinished ever shows under a scan's name.
std::unique_ptr<PageOutput> makePagesWithText(const ScanRequest& request, TextStage& stage, LaterPageEvents later);
