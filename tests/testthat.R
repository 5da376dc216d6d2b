library(testthat)
library(tarnu)

test_check("tarnu")
