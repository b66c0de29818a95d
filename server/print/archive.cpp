/*
 * Builds a ZIP archive entirely in memory with libzip: an empty growable buffer source backs the
 * archive, each (name, bytes) entry is added as a buffer source, zip_close writes the archive into
 * that source, and the bytes are read back into a string. Every failure raises fail(500, ...).
 */
#include "print/archive.h"

#include <zip.h>

#include <memory>

#include "core/api.h"

namespace tulvar::print {

std::string zipFiles(const std::vector<std::pair<std::string, std::string>>& files) {
  zip_error_t err;
  zip_error_init(&err);
  // The archive is written into a growable memory source, then read back out of it.
  zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!mem) fail(500, "Could not create the archive.");
  // Taking an extra reference keeps the memory source alive after zip_close releases the archive's
  // own reference; the holder drops this extra reference on every exit, including the fail()
  // paths.
  zip_source_keep(mem);
  std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> holder(mem, zip_source_free);
  zip_t* z = zip_open_from_source(mem, ZIP_TRUNCATE, &err);
  if (!z) fail(500, "Could not open the archive.");
  for (const auto& [name, bytes] : files) {
    // The entry references the caller's bytes without copying, so they must stay alive until
    // zip_close; ZIP_FL_OVERWRITE makes a repeated name replace the earlier entry.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      if (src) zip_source_free(src);
      zip_discard(z);
      fail(500, "Could not add a file to the archive.");
    }
  }
  if (zip_close(z) < 0) {
    zip_discard(z);
    fail(500, "Could not finish the archive.");
  }
  if (zip_source_open(mem) < 0) fail(500, "Could not read the archive.");
  zip_source_seek(mem, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(mem);
  zip_source_seek(mem, 0, SEEK_SET);
  std::string out(static_cast<size_t>(size), '\0');
  zip_int64_t got = zip_source_read(mem, out.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(mem);
  if (got != size) fail(500, "Could not read the archive.");
  return out;
}

}  // namespace tulvar::print
