// Fuzzes the activity-sheet loader: parsing a file's bytes, then filling a real main window from
// the document, exactly as "chargement fiche activité" does after its dialog.
#include "app/tform2.h"
#include "common/failure.h"
#include "common/prompts.h"
#include "sheetfile/sheetdocument.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

class SilentPrompts : public Prompts {
public:
    void message(const QString&) override {}
    bool confirm(const QString&, const QString&) override { return false; }
    QString openFile(const FileDialog&) override { return {}; }
    QString saveFile(const FileDialog&) override { return {}; }
    bool print(QPrinter&) override { return false; }
    void openDocument(const QString&) override {}
    void detailedMessage(const QString&, const QString&) override {}
    int choose(const QString&, const QString&, const QStringList&, int, const QString&) override {
        return -1;
    }
    QString chooseName(const QString&, const QString&, const QStringList&) override { return {}; }
};

SilentPrompts prompts;
TForm2* form = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(*argc, *argv);
    static TForm2 window(prompts);
    form = &window;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const QDomDocument document = parsesheettext(content, QStringLiteral("fuzz"));
        form->remplirfiche(document);
    } catch (const Failure&) {
        // A clear refusal is the expected outcome for most inputs.
    }
    return 0;
}
