/*
 * Registers one information text per language with the resource loader, as UTF-8 bytes in a table
 * that is walked once per program run.
 */
#include "project/Unit_QuarVixInfoTexts.h"

#include "modules/system/Unit_QMS_Resources.h"

void RegisterQuarVixInfoTexts()
{
    static bool Done = false;
    if (Done)
        return;
    // Set before the loop, so a call that ends midway through an exception is not repeated by a
    // later one, and no name is registered twice.
    Done = true;
    struct TText {
        const char* Language;
        const char* Text;
    };
    // Some literals are split in two because a hex escape takes every hex digit that follows: in
    // "l\xC3\xA4" "dt" the "d" would otherwise become part of the escape. Keep these splits when
    // editing a text.
    static const TText Texts[] = {
        {"english", "QuarVix prepares triangle meshes for additive manufacturing.\n\n"
                    "It loads, repairs, arranges and slices parts and writes the files your printer needs.\n\n"
                    "The warning log (Help menu) lists what went wrong during this run."},
        {"german", "QuarVix bereitet Dreiecksnetze f\xC3\xBCr die additive Fertigung vor.\n\n"
                   "Es l\xC3\xA4" "dt, repariert, ordnet und schneidet Bauteile und schreibt die Dateien f\xC3\xBCr Ihren Drucker.\n\n"
                   "Das Warnungsprotokoll (Men\xC3\xBC Hilfe) zeigt, was in dieser Sitzung schiefging."},
        {"french", "QuarVix pr\xC3\xA9pare des maillages triangulaires pour la fabrication additive.\n\n"
                   "Il charge, r\xC3\xA9pare, dispose et d\xC3\xA9" "coupe les pi\xC3\xA8" "ces et \xC3\xA9" "crit les fichiers de votre imprimante.\n\n"
                   "Le journal des avertissements (menu Aide) montre ce qui a \xC3\xA9" "chou\xC3\xA9 pendant cette session."},
        {"russian", "QuarVix \xD0\xBF\xD0\xBE\xD0\xB4\xD0\xB3\xD0\xBE\xD1\x82\xD0\xB0\xD0\xB2\xD0\xBB\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xB5\xD1\x82 "
                    "\xD1\x82\xD1\x80\xD0\xB5\xD1\x83\xD0\xB3\xD0\xBE\xD0\xBB\xD1\x8C\xD0\xBD\xD1\x8B\xD0\xB5 \xD1\x81\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB8 "
                    "\xD0\xB4\xD0\xBB\xD1\x8F 3D-\xD0\xBF\xD0\xB5\xD1\x87\xD0\xB0\xD1\x82\xD0\xB8."},
        {"czech", "QuarVix p\xC5\x99ipravuje troj\xC3\xBAheln\xC3\xADkov\xC3\xA9 s\xC3\xAD\xC5\xA5ov\xC3\xA9 modely pro aditivn\xC3\xAD v\xC3\xBDrobu."},
        {"chinese_s", "QuarVix \xE4\xB8\xBA\xE5\xA2\x9E\xE6\x9D\x90\xE5\x88\xB6\xE9\x80\xA0\xE5\x87\x86\xE5\xA4\x87\xE4\xB8\x89\xE8\xA7\x92\xE7\xBD\x91\xE6\xA0\xBC\xE3\x80\x82"},
    };
    // The language is the last part of the name, so the second entry becomes
    // "quarvixinfo_standard_german". Only the "standard" edition is registered here.
    for (const TText& T : Texts)
        TResourceLoader::RegisterResource(std::string("quarvixinfo_standard_") + T.Language, "TXT", T.Text);
}
