// The page's file and TB-03 commands, run by the unit strip's pattern and
// bank actions. Each uses the page's one file chooser (`fileChooser`), starts
// in `lastFolder` (or `lastTB03Folder` for the drive) and reports through
// `tell`. Opening, saving, importing and exporting files and moving patterns
// to and from the TB-03's drive are not part of the page yet: until they are,
// these commands do nothing.

#include "ui/pattern/PatternEditor.h"

#include "ui/kit/PanelDialog.h"

void PatternEditor::tell (juce::Component* near, const juce::String& title, const juce::String& message)
{
    PanelDialog::show (near, title, message, { "OK" }, nullptr);
}

void PatternEditor::openSyx() {}
void PatternEditor::saveSyx() {}
void PatternEditor::saveSeq() {}
void PatternEditor::savePatternFile() {}
void PatternEditor::saveMemory() {}
void PatternEditor::exportMid() {}
void PatternEditor::exportAllMid() {}
void PatternEditor::importMid() {}
void PatternEditor::savePrm() {}
void PatternEditor::openFromTB03Backup() {}
void PatternEditor::saveToTB03Backup() {}
void PatternEditor::readAllTB03() {}
void PatternEditor::sendAllTB03() {}
