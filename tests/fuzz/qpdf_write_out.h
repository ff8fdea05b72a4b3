#pragma once
// A file read by qpdf, written out again to nowhere, as qpdf --check and
// any tool that rewrites the file would: what reading alone left unread
// (a stream's data, decoded to `level`) is read then. Nothing when qpdf
// had nothing to warn of, reading or writing, else its first warning.
// Included after the fuzzer's own qpdf headers, which follow its choice of
// POINTERHOLDER_TRANSITION.
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <optional>
#include <string>
#include <vector>

inline std::optional<std::string> warningOnWritingOut(QPDF& pdf, qpdf_stream_decode_level_e level)
{
    QPDFWriter out(pdf);
    Pl_Discard discard;
    out.setOutputPipeline(&discard);
    out.setDecodeLevel(level);
    out.write();
    const std::vector<QPDFExc> warnings = pdf.getWarnings();
    if (warnings.empty())
        return std::nullopt;
    return std::string(warnings.front().what());
}
