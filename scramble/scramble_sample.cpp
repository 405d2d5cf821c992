#include "scramble/scramble_sample.h"

#include "console_runtime/file_steps.h"
#include "shared/program_state.h"

namespace tavrin {

namespace {

std::u16string NumberText(std::int16_t value) {
    const std::string digits = std::to_string(value);
    std::u16string text;
    if (value >= 0) text += u' ';
    text.append(digits.begin(), digits.end());
    return text;
}

}  // namespace

std::u16string ScrambleArgument(std::int16_t first, std::int16_t second,
                                const std::u16string& path) {
    return NumberText(first) + u":" + NumberText(second) + u":" + path;
}

std::u16string ReadFileView(console_runtime::FileSteps& files, std::u16string_view header,
                            std::u16string_view path) {
    files.OpenRandom(1, path);
    std::u16string view(header);
    view += u'\r';
    view += u'\n';
    const std::int64_t length = files.Length(1);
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
