#include <gtest/gtest.h>

#include "dk/net.h"

TEST(Net, NodeInterning) {
    dk::Net n;
    EXPECT_EQ(n.nodes, 0);
    EXPECT_EQ(n.n("0"), 0);
    EXPECT_EQ(n.nodes, 0);
    EXPECT_TRUE(n.names.empty());
    EXPECT_EQ(n.n("00"), 1);
    EXPECT_EQ(n.n(" 0"), 2);
    EXPECT_EQ(n.n("00"), 1);
    EXPECT_EQ(n.nodes, 2);
    // The first name of a builder call is interned first.
    n.r("x", "y", 1.0);
    n.r("x", "y", 2.0);
    ASSERT_EQ(n.rs.size(), 2u);
    EXPECT_EQ(n.rs[0].a, 3);
    EXPECT_EQ(n.rs[0].b, 4);
    EXPECT_EQ(n.rs[1].a, 3);
    n.coupled({{"p", "q"}, {"0", "s"}}, dk::Mat(2, 2));
    ASSERT_EQ(n.cpls.size(), 1u);
    EXPECT_EQ(n.cpls[0].w, (std::vector<std::pair<int, int>>{{5, 6}, {0, 7}}));
    EXPECT_EQ(n.cpls[0].L.rows, 2);
}

TEST(Net, ResistorFloorButNoCapacitorFloor) {
    struct Case {
        double in, stored;
    };
    const Case cases[] = {{0.0, 0.001}, {0.0005, 0.001}, {0.001, 0.001}, {-5.0, 0.001}, {2.5, 2.5}};
    dk::Net n;
    for (const Case& c : cases) n.r("a", "0", c.in);
    for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(n.rs[k].v, cases[k].stored) << cases[k].in;
    n.c("a", "0", 0.0);
    EXPECT_EQ(n.cs[0].v, 0.0);
}
