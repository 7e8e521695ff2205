// Keeps a library buildable while its folders hold only headers.
