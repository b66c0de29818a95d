// PDF output of rendered HTML. One interface so that the engine can be swapped; the stand-in uses
// a headless browser's print-to-PDF, which lays out the same HTML the preview shows.
#pragma once

#include <memory>
#include <string>

namespace tulvar::print {

class PdfEngine {
 public:
  virtual ~PdfEngine() = default;
  // The PDF bytes of one HTML document; raises HttpError 500 with a readable message on failure.
  virtual std::string render(const std::string& html) = 0;
};

// Headless Chromium ("chromium" on PATH, or the binary named by TULVAR_CHROMIUM).
std::unique_ptr<PdfEngine> makeChromiumPdf();

// The engine shared by all handlers.
PdfEngine& pdfEngine();

}  // namespace tulvar::print
