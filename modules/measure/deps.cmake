# The frame tests type into edits and click buttons as the window system does.
qv_link_qttest(test_modules_measure_qt)
