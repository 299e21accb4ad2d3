#pragma once
// The main window's geometry: where every control sits and how large it is, in pixels of the
// client area, with the sizes of the grids' rows and columns. tform2.cpp makes the controls, with
// their names, texts and settings, at these places. The constants that place one control bear its
// layout name.

#include "sheet/sheet.h"

#include <QPoint>
#include <QRect>
#include <QSize>

namespace form2Layout {

inline constexpr QSize client{1261, 707};

// The panels, under the controls placed on them.
inline constexpr QRect Panel1{887, 35, 353, 187};  // information
inline constexpr QRect Panel2{887, 247, 353, 44};  // activity-sheet files
inline constexpr QRect Panel3{887, 315, 353, 177}; // database
inline constexpr QRect Panel4{887, 518, 356, 103}; // class workbook

// Skills area: the descriptions grid, and beside each of its rows the row's own controls.
inline constexpr QPoint skillsHeading{104, 20};
inline constexpr QRect StringGrid1{29, 40, 396, 602};
inline constexpr QSize skillCell{500, 33};
inline constexpr QPoint competenceHeading{439, 32};
inline constexpr QPoint coefficientHeading{503, 32};
// The top of skill row `row` (0..16), level with the grid's row.
constexpr int rowTop(int row) {
    return StringGrid1.top() + 1 + row * skillCell.height();
}
constexpr QRect rowCheck(int row) {
    return {8, rowTop(row) + 8, 17, 17};
}
constexpr QPoint rowNumber(int row) {
    return {431, rowTop(row) + 10};
}
constexpr QRect competenceBox(int row) {
    return {448, rowTop(row) + 6, 41, 21};
}
constexpr QRect coefficientBox(int row) {
    return {495, rowTop(row) + 6, 38, 21};
}
constexpr QRect levelGroup(int row) {
    return {539, rowTop(row), 105, 32};
}

// The instruments of rows 16 and 17.
inline constexpr QRect VrUpDown1{552, 555, 20, 30};
inline constexpr QRect iSevenSegmentAnalog3{578, 556, 80, 30};
inline constexpr QRect iSlider2{539, 590, 78, 34};
inline constexpr QRect iSevenSegmentInteger3{610, 590, 45, 30};

// Final grade and reference document.
inline constexpr QRect Button2{440, 648, 113, 25};
inline constexpr QRect iSevenSegmentAnalog1{560, 640, 100, 40};
inline constexpr QRect Button12{161, 648, 113, 25};

// Grade tabs: on each page a grade grid of 3 columns and 24 rows (row 0 for the headings), and
// beside each question's row its skill-link box.
inline constexpr QRect TabControl1{664, 8, 217, 689};
inline constexpr QSize gradeCell{44, 26};
inline constexpr QRect gradeGrid{4, 4, 3 * gradeCell.width() + 4,
                                 (questionsPerGrid + 1) * gradeCell.height() + 4};
// The box of the question on row `row` (1..23) of its page's grid.
constexpr QRect linkBox(int row) {
    return {168, gradeGrid.top() + 2 + row * gradeCell.height() + 2, 40, 22};
}
// The link column's heading, of the size `size`: level with the grid's headings, ending with the
// boxes.
constexpr QPoint linkHeading(QSize size) {
    return {linkBox(0).left() + linkBox(0).width() - size.width(),
            linkBox(0).top() + (linkBox(0).height() - size.height()) / 2};
}

// Information.
inline constexpr QPoint informationHeading{887, 19};
inline constexpr QPoint activityCaption{895, 41};
inline constexpr QRect Edit1{895, 57, 180, 21};
inline constexpr QPoint studentCaption{895, 84};
inline constexpr QPoint surnameCaption{895, 100};
inline constexpr QRect Edit2{895, 116, 160, 21};
inline constexpr QPoint firstNameCaption{1065, 100};
inline constexpr QRect Edit4{1065, 116, 165, 21};
inline constexpr QPoint studentDatabaseHeading{895, 142};
inline constexpr QRect Button1{895, 158, 180, 25};
inline constexpr QRect buton{895, 188, 180, 25};
inline constexpr QRect Button13{1083, 152, 145, 25};
inline constexpr QRect DateTimePicker1{1057, 8, 186, 21};
inline constexpr QRect ComboBox1{1083, 181, 145, 21};

// Activity-sheet files.
inline constexpr QPoint sheetFilesHeading{887, 231};
inline constexpr QRect Button5{895, 256, 165, 25};
inline constexpr QRect Button6{1067, 256, 165, 25};

// Database: the connection fields (host, user, password, database) one under the other, each
// after its caption.
inline constexpr QPoint databaseHeading{887, 299};
constexpr QPoint connectionCaption(int field) {
    return {895, 326 + field * 28};
}
constexpr QRect connectionField(int field) {
    return {960, 323 + field * 28, 120, 21};
}
inline constexpr QRect Button_connect{1090, 322, 145, 25};
inline constexpr QRect Button_close{1090, 352, 145, 25};
inline constexpr QRect iLedDiamond2{1150, 384, 25, 25};
inline constexpr QRect Button4{1090, 418, 145, 25};
inline constexpr QRect ComboBox2{895, 452, 185, 21};

// Class workbook.
inline constexpr QPoint workbookHeading{887, 502};
inline constexpr QRect Button7{895, 524, 155, 25};
inline constexpr QRect Button8{1055, 524, 155, 25};
inline constexpr QRect Button11{895, 552, 155, 25};
inline constexpr QRect Button9{1055, 552, 155, 25};

// Bottom right: transfer, reset, class average, printing.
inline constexpr QRect Button14{1055, 581, 155, 25};
inline constexpr QRect Button15{903, 631, 125, 25};
inline constexpr QRect Button10{903, 662, 125, 25};
inline constexpr QRect iSevenSegmentAnalog2{1035, 659, 84, 28};
inline constexpr QRect Button3{1143, 646, 81, 41};

} // namespace form2Layout
