#pragma once

// Registers the forms' resources (the window icon). They are compiled into a
// static library, whose resource object the linker keeps only when something
// refers to it: call this once before building a form.
void initFormResources();
