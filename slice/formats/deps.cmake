# The widget tests press buttons and type through the widget set test library.
qv_link_qttest(test_slice_formats_qt)
