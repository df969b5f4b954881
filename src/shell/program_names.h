// The names of the programs a Program Change selects (the editor's preset
// list, in its order), for faces that show a program list of their own.
#pragma once

namespace shell {

const void *programNamesExtension();

}  // namespace shell
