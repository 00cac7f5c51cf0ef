# The program-window tests of this folder press keys through the widget
# set's test library (it delivers shortcuts as the window system does).
qv_link_qttest(test_project_qt)
