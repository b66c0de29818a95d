#pragma once

#include <array>

namespace tulvar::store {

// Run on every unlock as one transaction; every statement is a no-op once its object exists.
// Changes to tables that already exist go into `kSchemaSteps` instead.
inline constexpr const char* kSchema = R"sql(
BEGIN;
CREATE TABLE IF NOT EXISTS sync_meta (
  tenant_id INTEGER NOT NULL,
  resource TEXT NOT NULL,
  last_updated_at TEXT,
  last_id INTEGER,
  seeded_fy_floor TEXT,
  last_synced_at TEXT,
  PRIMARY KEY (tenant_id, resource)
);
CREATE TABLE IF NOT EXISTS records (
  tenant_id INTEGER NOT NULL,
  resource TEXT NOT NULL,
  id INTEGER NOT NULL,
  updated_at TEXT NOT NULL,
  doc_date TEXT,
  party_id INTEGER,
  warehouse_id INTEGER,
  status TEXT,
  amount REAL,
  deleted_at TEXT,
  record TEXT NOT NULL,
  PRIMARY KEY (tenant_id, resource, id)
);
-- The list and party indexes end in id and deleted_at: the default order (doc_date, id) and the
-- party filter come straight from the index, and the soft-delete filter and every count are
-- answered from index entries alone, so only the rows of the page itself are read and decrypted.
CREATE INDEX IF NOT EXISTS ix_records_list ON records (tenant_id, resource, doc_date, id, deleted_at);
CREATE INDEX IF NOT EXISTS ix_records_party ON records (tenant_id, resource, party_id, doc_date, id, deleted_at);
CREATE INDEX IF NOT EXISTS ix_records_cursor ON records (tenant_id, resource, updated_at, id);
CREATE TABLE IF NOT EXISTS pending_sales (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  tenant_id INTEGER NOT NULL,
  local_id TEXT NOT NULL UNIQUE,
  idempotency_key TEXT NOT NULL,
  payload TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  error TEXT,
  server_invoice_id TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS ix_pending_sales_drain ON pending_sales (tenant_id, status, seq);
COMMIT;
)sql";

// Changes to the tables above, applied once each and in order after `kSchema`; the file's
// `PRAGMA user_version` counts the steps it has had, so a file written before a step gains it at
// its next unlock. Append only: a step, once released, never changes.
inline constexpr std::array<const char*, 1> kSchemaSteps = {
    // Outbox: a row version that every edit moves on, and the mark of a sale sent without a
    // definite answer yet (edit and delete wait for that answer).
    "ALTER TABLE pending_sales ADD COLUMN version INTEGER NOT NULL DEFAULT 1;"
    "ALTER TABLE pending_sales ADD COLUMN in_flight INTEGER NOT NULL DEFAULT 0;",
};

}  // namespace tulvar::store
