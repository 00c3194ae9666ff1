// Identifiers shared by the resource script and the code; the resource
// compiler reads this file too, so it holds only macros.
#pragma once

#define KLOVERTA_ICON_ID 1
#define KLOVERTA_MANIFEST_ID 1
