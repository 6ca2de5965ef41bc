#pragma once
// Light or dark, chosen on the command line or left to the desktop. The kit's colours follow
// the palette, so setting it is all a dark look needs.

class QApplication;

namespace Appearance {

enum class Scheme { system, light, dark };

void apply(QApplication& app, Scheme scheme);

} // namespace Appearance
