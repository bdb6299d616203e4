/*
 * Supplies the cable help's captions and its wiring table as static data built on first use. The
 * table has four columns, heading row first, then one row per connector pin. Its columns are in
 * the same order the help window lays them out.
 */
#include "ui/help_texts.h"

namespace zembo::ui {

const std::vector<Caption>& cableHelpCaptions() {
    static const std::vector<Caption> captions = {
        {"THelpProgKabel", "Kabelbelegegung", "Program connector"},
        {"Label1", "Belegung des Programmierkabels", "Description of program adapter"},
        {"Label3", "Prog.Stecker", "Prog.plug"},
        {"Label2", "Sub-D-Buchse", "Sub-D-Con."},
        {"Label20", "Mini-DIN", "PS-2-Con."},
    };
    return captions;
}

const std::vector<std::vector<std::string>>& cableTable() {
    static const std::vector<std::vector<std::string>> table = {
        {"Prog.-Stecker", "Mini-DIN", "Sub-D-Buchse", "Signal"},
        {"Pin 1", "Pin 1", "Pin 5", "GND"},
        {"Pin 2", "Pin 2", "Pin 7", "MOSI"},
        {"Pin 3", "Pin 3", "Pin 2", "MISO"},
        {"Pin 4", "Pin 4", "Pin 6", "SCK"},
        {"Pin 5", "Pin 5", "Pin 3", "RESET"},
        {"Pin 6", "Pin 6", "Pin 1", "+5V"},
    };
    return table;
}

}  // namespace zembo::ui
