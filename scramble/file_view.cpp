/*
 * Turns a file into display text, passing each byte through the shared ByteRecord, which is left
 * holding the last character added.
 */
#include "scramble/file_view.h"

#include <cstdint>

#include "console_runtime/file_steps.h"
#include "shared/program_state.h"

namespace tavrin {

std::u16string ReadFileView(console_runtime::FileSteps& files, std::u16string_view header,
                            std::u16string_view path) {
    files.OpenRandom(1, path);
    std::u16string view(header);
    view += u'\r';
    view += u'\n';
    const std::int64_t length = files.Length(1);
    // Records are numbered from 1, so an empty file skips the loop and gives just the header and
    // its line break.
    for (std::int64_t i = 1; i <= length; ++i) {
        ZIVOVIDOV1::ByteRecord = files.GetRecord(1, i);
        // Line-break bytes become full stops, so the view keeps one line break.
        if (ZIVOVIDOV1::ByteRecord == u'\r' || ZIVOVIDOV1::ByteRecord == u'\n') {
            ZIVOVIDOV1::ByteRecord = u'.';
        }
        view += ZIVOVIDOV1::ByteRecord;
    }
    files.CloseAll();
    return view;
}

}  // namespace tavrin
