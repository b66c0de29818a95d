#pragma once

// Our SQLCipher copy's API under its private (tulvar_-prefixed) names. Include this, never a
// bare <sqlite3.h>, so a call can only reach our copy.
#include <tulvar_sqlite_rename.h>
//
#include <sqlite3.h>
