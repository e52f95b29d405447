/* Vellumizer skin: a Qt style sheet applied to the main window and its boxes. */
QWidget#Form1, QMessageBox, QInputDialog, QFileDialog {
    background-color: #eef2f7;
}
QGroupBox#Frame2 {
    background-color: #eef2f7;
    border: 1px solid #9fb3cc;
    border-radius: 3px;
    margin-top: 8px;
}
QGroupBox#Frame2::title {
    subcontrol-origin: margin;
    left: 8px;
    padding: 0 3px;
    color: #1f3a5f;
}
QPushButton {
    color: #1f3a5f;
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #dbe5f1);
    border: 1px solid #8aa2c0;
    border-radius: 3px;
    padding: 2px 8px;
}
QPushButton:hover {
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #c6d8ee);
    border-color: #4a79b0;
}
QPushButton:pressed {
    background-color: #b5cbe6;
}
QPushButton:focus {
    border-color: #2b5797;
}
QTreeView#ListView1, QLineEdit#Text1 {
    background-color: #ffffff;
    border: 1px solid #9fb3cc;
    selection-background-color: #2b5797;
    selection-color: #ffffff;
}
QHeaderView::section {
    background-color: #dbe5f1;
    color: #1f3a5f;
    border: 0px;
    border-right: 1px solid #9fb3cc;
    border-bottom: 1px solid #9fb3cc;
    padding: 2px 4px;
}
QProgressBar#ProgressBar1 {
    border: 1px solid #8aa2c0;
    border-radius: 3px;
    background-color: #ffffff;
    color: #1f3a5f;
    text-align: center;
}
QProgressBar#ProgressBar1::chunk {
    background-color: #7fa7d9;
}
