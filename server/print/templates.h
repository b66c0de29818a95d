// Document layouts, expanded by the template engine. Every value placed into the HTML is escaped
// by the engine for the context it lands in (text, attribute, URL, style).
#pragma once

#include <string>

#include "core/api.h"

namespace tulvar::print {

enum class Layout { Document, Thermal, Labels };

// Expands a layout with a model: strings and numbers are values, true booleans show the section
// of that name, objects and arrays of objects are (repeated) sections, arrays of strings repeat
// a section whose value is {{value}}.
std::string expand(Layout layout, const json& model);

}  // namespace tulvar::print
