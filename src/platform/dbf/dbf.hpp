// The DBF table engine: table files (table.hpp), NTX orders (ntx.hpp), work areas (area.hpp) and the
// workspace that holds them (workspace.hpp).
#pragma once

#include "platform/dbf/area.hpp"
#include "platform/dbf/ntx.hpp"
#include "platform/dbf/table.hpp"
#include "platform/dbf/workspace.hpp"
