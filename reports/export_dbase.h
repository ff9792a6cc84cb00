// The export of every record of the current charge file to a dBase III file
// (the charge file's base name with .DBF), through the dBase writer.
#pragma once

namespace reports {

// The export with its window "Datenexport nach dBase". Returns true when the
// export ran to its end (write errors have then been reported), false when it
// was refused (no charge file: hint [19]), no memory was left ([38], [39]) or
// the file could not be created (DOS error box); the caller's menu then stays.
bool ExportDbase();

}  // namespace reports
