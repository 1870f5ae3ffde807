/*
 * Ties each function name of the provider to a slot number, which is the name's index in one
 * constant array. CProviderApi::Load walks that array and stores the address found for entry i in
 * its own slot i, so the array sets both the size and the order of the slot table. A caller turns
 * a name into the same number, with ProviderNameIndex while compiling or with FindProviderName at
 * run time, and hands it to Entry or Bound. Nothing here changes at run time, so the look-ups need
 * no lock and no set-up.
 */
#pragma once
// The provider's exported names, in the order of the entry slots and of their look-up. The
// families follow one another; only a handful of these are ever called.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace ledgerhub::db {

// The position is the slot: Initialize is 0, RunSQLScript 9, RunIsolateDatabase 15 and
// Cust_QueryCompanyByName, the first of the next family, 16. Inserting a name moves all later
// slots, which needs no other change as long as slots are computed from names and not written as
// numbers. The size must be kept in step with the list: a name too many does not compile, but one
// too few does and leaves an empty name at the end. Spelling and case are part of the look-up key,
// so Net_UpdataTBShopInfoData and Net_UpdateTBShopInfoData are two separate entries.
inline constexpr std::array<std::string_view, 596> kProviderNames = {
    // Core
    "Initialize", "Initialize2", "Initialize3", "CloseDBConnection", "CreateTables",
    "CreatProdTypeTable", "StartTransaction", "RollbackTransaction", "CommitTransaction",
    "RunSQLScript", "CreateInitAreaInfo", "RunSqlScriptBind", "RunSQLScript2", "RunSQLScript3",
    "RunRestoreAndBackup", "RunIsolateDatabase",
    // Cust_
    "Cust_QueryCompanyByName", "Cust_IsUseGroup", "Cust_GetContactsGroup",
    "Cust_DeletGroupandContacts", "Cust_ClearSelect", "Cust_GetContactsBySelect",
    "Cust_UpdateIsSelectByID", "Cust_GetContactsByGroup", "Cust_GetContactGroup",
    "Cust_AddContactsGroup", "Cust_UpdateContactsGroup", "Cust_AddContacts",
    "Cust_UpdateContactByID", "Cust_DeleteContactsGroup", "Cust_InsertPrintData",
    "Cust_GetCompanyIDByName", "Cust_QueryCompForSelect", "Cust_QueryCompForBillSelect",
    "Cust_QueryByKeyword", "Cust_IsHasBills", "Cust_QueryContactList", "Cust_QueryCompanyByNameTel",
    "Cust_GetNewCustomerCode", "Cust_UpdateCompany", "Cust_InsertCompany", "Cust_InsertCompany2",
    "Cust_SetEnableByID", "Cust_AddCurrentAmount", "Cust_DecCurrentAmount", "Cust_DeleteCompany",
    "Cust_QueryCompanyByID", "Cust_IsExisted2", "Cust_IsExisted", "Cust_QueryCompanyList",
    "Cust_HaveCustData", "Cust_HaveSuppData",
    // Acco_
    "Acco_InsertAccount", "Acco_InsertAccItemReportPrintData", "Acco_InsertAccReportPrintData",
    "Acco_GetAccReportChartData", "Acco_GetAccReportDetailList", "Acco_GetAccReportList",
    "Acco_GetAccountHeader", "Acco_GetSetAccNameByACID", "Acco_GetACIDBySetAccName",
    "Acco_UpdateBillComName", "Acco_UpdateBillProName", "Acco_GetAccountList",
    "Acco_GetAccountListDetail", "Acco_GetStatementAccountByCust",
    "Acco_GetStatementAccountBySupply", "Acco_InsertAccount2", "Acco_UpdateAccount",
    "Acco_UpdateSettleAcctByDelete", "Acco_DeleteAccount", "Acco_DeleteAccount2",
    "Acco_UpdateAccountMonth", "Acco_UpdateAccountBySaleOrder", "Acco_UpdateAccountBySale",
    "Acco_UpdateAccountByPur", "Acco_InsertAccountByRec", "Acco_InsertAccountByPay",
    "Acco_UpdateAccountByRec", "Acco_UpdateAccountByPay", "Acco_GetAccChartData",
    "Acco_InsertPrintData", "Acco_IsExist", "Acco_GetZJZKInfo",
    // Acct_
    "Acct_IsAccExist", "Acct_IsExistByAcNAme", "Acct_ISSysItem", "Acct_CheckAccUse",
    "Acct_InsertLIstData", "Acct_UpdateAccountData", "Acct_UpdateBaseData2", "Acct_UpdateBaseData",
    "Acct_UpdateBaseAccount", "Acct_DeleteBaseData", "Acct_GetAccDateForList", "Acct_GetBaseData",
    "Acct_GetBaseDataByName", "Acct_GetBaseDataByAccID",
    // Base_
    "Base_GetBaseDataByType", "Base_GetBaseDataByProd", "Base_InsertBaseData",
    "Base_UpdateBaseData", "Base_DeleteBaseDataByName", "Base_DeleteBaseData", "Base_IsExist2",
    "Base_IsTypeExist", "Base_InsertADBaseData", "Base_IsExistSubType", "Base_GetBaseChildIDsByID",
    "Base_DeleteAdBaseData", "Base_UpdateADBaseData", "Base_GetADBaseChildDataByName",
    "Base_GetAdBaseDataByType", "Base_GetADBaseDataID", "Base_GetTypeIDsByName", "Base_GetProject",
    "Base_GetProjectByKey", "Base_InsertProject", "Base_UpdateProject", "Base_DeleteProject",
    "Base_DisableProject", "Base_DisableProject2", "Base_IsUsed", "Base_IsExist",
    "Base_GetDefaultTypeName", "Base_GetSystemProdType", "Base_GetSystemProdTypeID",
    "Base_GetUserSelProdType", "Base_DeleteUserSelProdType", "Base_IsExistUserSelType",
    // Net_
    "Net_DeleteTBBills", "Net_QueryTBBillMain", "Net_QueryTBBillItem", "Net_AddNetProd",
    "Net_DeleteOrderBill", "Net_UpdateReceiverAddr", "Net_GetLastDT", "Net_GetCompanyInfo",
    "Net_GetOrderBillItemByID", "Net_GetCityInfoByName", "Net_GetDeliveryComInfo",
    "Net_GetCityInfo", "Net_GetSellerInfo", "Net_GetOrderBillByID", "Net_GetOrderBillsData",
    "Net_SaveOrderBill", "Net_GetLocalProdBySkuID", "Net_IsCanDeliver",
    "Net_InsertTBBillToSaleBill", "Net_InsertRefundToSaleBill", "Net_GetRefundByID",
    "Net_GetLocalProdID", "Net_UpdateTBRefund", "Net_UpdateTBProdData", "Net_UpdateCompany",
    "Net_InsertCompany", "Net_UpdateTBProdZHJ", "Net_UpdateTBProdZHJField", "Net_GetProdToZHJ",
    "Net_GetTPProdToZHJ", "Net_UpdataTBShopInfoData", "Net_UpdateTBShopInfoData",
    "Net_UpdateTBBillData", "Net_GetSenderAddr", "Net_UpdateSenderAddr",
    "Net_GetTotalRecordsInBlog",
    // Order_
    "Order_QueryBillRpt", "Order_GetBillDataByBillID", "Order_CheckBillCode",
    "Order_UpdateBillComName", "Order_UpdateBillProName", "Order_QueryBillItemByCode",
    "Order_QueryBillByCode", "Order_QuryBillList", "Order_QuryBillItemList",
    "Order_QueryBillByProductID", "Order_QueryBillItemByID", "Order_QueryBillByID",
    "Order_DeleteBillByID", "Order_UpdateBillByID", "Order_InsertBill", "Order_InsertPrintData",
    "Order_InsertSaleListPrintData", "Order_UpdateOrderBillStatus", "Order_GetOrderSend",
    "Order_UpdateOrderBillItemStatus", "Order_GetOrderBillStatus", "Order_UpdateOrderSendCount",
    "Order_SaleOrderIsPush", "Order_CleanTableBillPushInfo", "Order_Insert2TableBillPushInfo",
    "Order_GetBillPushInfoList", "Order_LoadDataBillIofoL", "Order_LoadDataBillIofoStock",
    "Order_EmptyBillIofoLTable", "Order_EmptyBillIofoStock",
    // Print_
    "Print_InsertClearanceAccountPrintData", "Print_InsertStockWarningPrintData",
    "Print_InsertRecAccountBillPrintData", "Print_InsertPayAccountBillPrintData",
    "Print_InsertStatementAccountByCust", "Print_InsertStatementAccountBySupply",
    "Print_InsertStoreInfo", "Print_InsertCompanyInfo", "Print_InsertSaleOrderPrintData",
    "Print_InsertSaleOrderListPrintData", "Print_InsertWarehouseListPrintData",
    // Pur_
    "Pur_GetBillDataByBillID", "Pur_CheckBillCode", "Pur_QueryBillItemByCode",
    "Pur_UpdateBillComName", "Pur_UpdateBillProName", "Pur_QueryBillByCode", "Pur_QuryBillList",
    "Pur_QuryBillItemList", "Pur_QueryBillByProductID", "Pur_QueryBillItemByID",
    "Pur_QueryBillByID", "Pur_InsertVirtualBill", "Pur_UpdateVirtualBill", "Pur_DeleteBillByID",
    "Pur_UpdateBillByID", "Pur_InsertBill", "Pur_InsertPrintData", "Pur_InsertPurListPrintData",
    // Sale_
    "Sale_QueryBillRpt", "Sale_GetBillDataByBillID", "Sale_CheckBillCode", "Sale_UpdateBillComName",
    "Sale_UpdateBillProName", "Sale_QueryBillItemByCode", "Sale_QueryBillByCode",
    "Sale_QuryBillList", "Sale_QuryBillItemList", "Sale_QueryBillByProductID",
    "Sale_QueryBillItemByID", "Sale_QueryBillByID", "Sale_InsertVirtualBill",
    "Sale_UpdateVirtualBill", "Sale_DeleteBillByID", "Sale_UpdateBillByID", "Sale_InsertBill",
    "Sale_InsertPrintData", "Sale_InsertSaleListPrintData", "Sale_getLastAcclistUesed",
    // Stock_
    "Stock_InsertStockFlowPrintData", "Stock_GetStockList", "Stock_GetProfitSumByCust",
    "Stock_GetProfitSumByProd", "Stock_GetProfitDetailByCustProd", "Stock_GetProdProfitChartData",
    "Stock_GetCustProfitChartData", "Stock_InsertCustProfitPrintData",
    "Stock_InsertProdProfitPrintData", "Stock_InsertItemProfitPrintData", "Stock_DeleteStock",
    "Stock_UpdateBillComName", "Stock_UpdateBillProName", "Stock_AddStockVirtual",
    "Stock_UpdateStock", "Stock_AddStockIn", "Stock_AddStockOut", "Stock_DeleteStockIn",
    "Stock_DeleteStockOut", "Stock_CaculateCost", "Stock_GetProductIDs", "Stock_GetStocks",
    "Stock_GetStocks2", "Stock_GetStocksByProduct", "Stock_GetStocksByProduct2",
    "Stock_InsertSTTHistoryPrintData", "Stock_AddStockTakesItemInfo",
    "Stock_GetStockTakeMainByWarehouse", "Stock_InsertStockTakePrintData",
    "Stock_AddStockTakesInfo", "Stock_GetStockTakesByBillCode", "Stock_GetStockTakesByBillDate",
    "Stock_DeleteStocktakeByBillID", "Stock_UpdateStocktakeByBillID",
    "Stock_GetStockTakesByProductName", "Stock_GetPreNextProductID", "Stock_InsertPrintDataByInfo",
    "Stock_InsertPrintDataByID", "Stock_GetCostChartData", "Stock_GetWareChartData",
    "Stock_GetTypeNamelst", "Stock_QueryBillRptTotal", "Stock_QueryBillRptDetail",
    "Stock_InsertPrintBillRptTotal", "Stock_InsertPrintBillRptDetail", "Stock_IsHaveNewData",
    "Stock_CaculateCost2", "Stock_IsFinishCal", "Stock_UpdateFlagAfterFirst", "Stock_GetInitStock",
    "Stock_UpdateCaleResult", "Stock_GetLastSalePrice", "Stock_AddVirtualData",
    "Stock_IsExistVirtualData", "Stock_UpdateNegtiveCalFlag", "Stock_GetStocksOrderByAmount",
    "Stock_GetStocksOrderByCount", "Stock_AddAllocateStockIn", "Stock_AddAllocateStockOut",
    "Stock_IsCaleAll", "Stock_GetCurStocks",
    // RecPay_
    "RecPay_GetRecLists", "RecPay_GetRecPayLists", "RecPay_GetPayLists", "RecPay_GetRecItem",
    "RecPay_GetPayItem", "RecPay_GetPayItemHeader", "RecPay_GetRecItemHeader",
    "RecPay_GetRecChartData", "RecPay_GetPayChartData", "RecPay_InsertRecPrintData",
    "RecPay_InsertRecItemPrintData", "RecPay_InsertPayPrintData", "RecPay_InsertPayItemPrintData",
    // ProdBLL_
    "ProdBLL_IsHasBill", "ProdBLL_GetCompPriceByName", "ProdBLL_InsertCustPriceByProd",
    "ProdBLL_InsertCustPriceByCust", "ProdBLL_GetCustPriceByCustAndProd",
    "ProdBLL_InsertPrintProdData", "ProdBLL_CheckProdCodeAndName", "ProdBLL_IsExistsNameOrCode",
    "ProdBLL_IsExistsCode", "ProdBLL_ClearProdListCache", "ProdBLL_GetProdListCachUpdate",
    "ProdBLL_GetProdListCache", "ProdBLL_GetProdListWithUnit", "ProdBLL_GetProductForPop",
    "ProdBLL_GetProductByCode", "ProdBLL_GetCustPriceList", "ProdBLL_GetCustProductByProdName",
    "ProdBLL_GetCustProductByProdUnit", "ProdBLL_GetCustProductByProdCode",
    "ProdBLL_GetCustProductType", "ProdBLL_GetCustProductForWaring",
    "ProdBLL_GetCustProductForWaringCount", "ProdBLL_GetNewProductCode", "ProdBLL_GetProductCode",
    "ProdBLL_GetCompPriceByCompProd", "ProdBLL_DeleteCompPriceByID", "ProdBLL_GetCurStockByID",
    "ProdBLL_GetMultUnit", "ProdBLL_GetCompPriceByID", "ProdBLL_UpdateAllCompPrice",
    "ProdBLL_UpdateCompPrice", "ProdBLL_GetProductByPop", "ProdBLL_GetProductBySch",
    "ProdBLL_GetCompPrice", "ProdBLL_GetCompPriceByUnit", "ProdBLL_GetProductByInfo",
    "ProdBLL_GetProductByPage", "ProdBLL_GetProductByNameCode", "ProdBLL_GetProductByNameOrCode",
    "ProdBLL_GetProductsByType", "ProdBLL_GetProductByName", "ProdBLL_GetProductsByID",
    "ProdBLL_GetProductsID", "ProdBLL_GetAllProductsID", "ProdBLL_AddProducts2",
    "ProdBLL_AddProductsNet", "ProdBLL_AddProductsNetFromImport", "ProdBLL_AddProducts",
    "ProdBLL_AddStockProducts", "ProdBLL_AddStockProductsFromBill", "ProdBLL_UpdateProducts",
    "ProdBLL_GetStockProducts", "ProdBLL_IsDeletable", "ProdBLL_DeleteProducts",
    "ProdBLL_DisableProduct", "ProdBLL_EnableProduct", "ProdBLL_UpdateProductPrice",
    "ProdBLL_AddProductsStock", "ProdBLL_DecProductsStock", "ProdBLL_DecStockProductsFromBill",
    "ProdBLL_GetMaxMinProductID", "ProdBLL_IsExists", "ProdBLL_GetProductsByTypeID",
    "ProdBLL_IsExists2", "ProdBLL_IsExistsByCode", "ProdBLL_IsExistsNet",
    "ProdBLL_AddSysNetProducts", "ProdBLL_UpdateSysNetProducts", "ProdBLL_IsImportedNetProducts",
    "ProdBLL_HaveNetData", "ProdBLL_HaveLocalData", "ProdBLL_GetNetProducts",
    "ProdBLL_SetNetProductsLocal", "ProdBLL_UpdateNetPrice", "ProdBLL_GetCoffByName",
    "ProdBLL_doCheckProductUnit", "ProdBLL_GetCoffProductUnit", "ProdBLL_GetProductPicture",
    "ProdBLL_InsertProductPicture", "ProdBLL_DeleteProductPicture",
    "ProdBLL_UpdateAllocateOutPrice", "ProdBLL_GetCurStockDescByID",
    // SysBLL_
    "SysBLL_FuncIsUse", "SysBLL_ClearData", "SysBLL_GetTipsByOther", "SysBLL_GetTipsMsgByCompanies",
    "SysBLL_GetTipsByCust", "SysBLL_GetTipsBySuply", "SysBLL_IgnoreAllActiveNote",
    "SysBLL_IgnoreActiveNoteByID", "SysBLL_ReadAllActiveNote", "SysBLL_ReadActiveNoteByID",
    "SysBLL_UpdateIsCancelActiveNote", "SysBLL_GetActiveNoteByID", "SysBLL_SaveActiveNote",
    "SysBLL_GetNoteInfo", "SysBLL_UpdateNote", "SysBLL_UpdateAppApply", "SysBLL_UpdateAppUse",
    "SysBLL_GetCurMonthActiveNotes", "SysBLL_DeleteActiveNote", "SysBLL_UpdateActiveNote",
    "SysBLL_GetActiveNotesByDate", "SysBLL_GetActiveNotes2", "SysBLL_GetActiveNotes",
    "SysBLL_GetSysSetting_SaleBillType", "SysBLL_GetStoreInfo2", "SysBLL_GetStoreInfo",
    "SysBLL_IsUseDiscountRate", "SysBLL_IsSendSystemInfo", "SysBLL_SetSendSystemInfo",
    "SysBLL_DeleteIndustryType", "SysBLL_HasPrivilege", "SysBLL_GetUserNameByID",
    "SysBLL_UpdateUserByID", "SysBLL_DeleteUserByID", "SysBLL_AddUser", "SysBLL_DisableUserByID",
    "SysBLL_GetResCode", "SysBLL_GetResCodeByID", "SysBLL_GetRescTreeNum", "SysBLL_SetUserResc",
    "SysBLL_SetUserAllResc", "SysBLL_DelUserAllResc", "SysBLL_GetUserPriv", "SysBLL_GetUserResc",
    "SysBLL_GetUserRescByPID", "SysBLL_GetStoreTestProject", "SysBLL_DBIsNewCreate",
    "SysBLL_GetFunState", "SysBLL_SetFunState", "SysBLL_UpdateSysSetting", "SysBLL_GetSysSetting",
    "SysBLL_GetSysSettingForint", "SysBLL_GetSysSettingForCString", "SysBLL_SetUserGUID",
    "SysBLL_GetUserGUID", "SysBLL_GetOperateInfoDateList", "SysBLL_ClearOperateInfo",
    "SysBLL_QueryOperateInfo", "SysBLL_GetContactMail", "SysBLL_AddOperateInfo",
    "SysBLL_AddOperateInfoByTime", "SysBLL_FirstLetter", "SysBLL_Double2RMB",
    "SysBLL_DeleteImportData", "SysBLL_UpdateIsIncludeNetProd", "SysBLL_GetIsIncludeNetProd",
    "SysBLL_ExecDML", "SysBLL_GetFirstPY", "SysBLL_GetSafeString", "SysBLL_GetNewCode",
    "SysBLL_GetBillCode", "SysBLL_UpDateBillCode", "SysBLL_SaveSMSSign", "SysBLL_GetSMSSign",
    "SysBLL_GetLocalUsers", "SysBLL_GetLocalUsers2", "SysBLL_ValidateLogin",
    "SysBLL_ValidateLogin2", "SysBLL_ChangeUsername", "SysBLL_ChangePassword", "SysBLL_IsPwdEmpty",
    "SysBLL_EnableUserItem", "SysBLL_IsEnableUserItem", "SysBLL_DeleteUserItem",
    "SysBLL_GetUserEmotion", "SysBLL_GetUserID", "SysBLL_SaveUserEmotion", "SysBLL_GetHeadPic",
    "SysBLL_SaveHeadPic", "SysBLL_GetTop10SearchHistory", "SysBLL_SaveSearchHistory",
    "SysBLL_AddKeyWords", "SysBLL_GetQueryData", "SysBLL_GetAppVersion", "SysBLL_SaveNewAppVersion",
    "SysBLL_SaveOnlineUser", "SysBLL_SaveOnlineUser2", "SysBLL_GetOnlineUser",
    "SysBLL_GetOnlineLocUser", "SysBLL_GetPrintSetup", "SysBLL_UpdatePrintSetup",
    "SysBLL_ISPrintSetupNull", "SysBLL_GetSystemInfo", "SysBLL_SaveSystemInfo",
    "SysBLL_IsSelectIndustry", "SysBLL_SaveIndustryInfo", "SysBLL_UpdateSysProdNetPriceDate",
    "SysBLL_GetIndustryInfo", "SysBLL_GetIndustryURL", "SysBLL_SaveSysProdInfo",
    "SysBLL_UpDateSysProdTypeFlag", "SysBLL_GetSysProdTypeInfo", "SysBLL_GetUserSelProdTypeInfo",
    "SysBLL_GetSysIndustry", "SysBLL_GetSearchCodeByName", "SysBLL_UpdateSysDownLaodFlag",
    "SysBLL_GetFuncList", "SysBLL_GetFuncByName", "SysBLL_GetFuncByCode", "SysBLL_doGetfuncInfo",
    "SysBLL_UpdateFunc", "SysBLL_UpdateFuncByName", "SysBLL_GetSafeQQ", "SysBLL_UpdateSafeQQ",
    "SysBLL_GetSafeEmail", "SysBLL_UpdateSafeEmail", "SysBLL_ValidateSafeEmail",
    "SysBLL_GetUserPsw", "SysBLL_GetKuaipanAccount", "SysBLL_SaveKuaipanAccount",
    "SysBLL_GetXmlFromDataBase", "SysBLL_InsertXmlToDataBase", "SysBLL_GetUserRescNew",
    "SysBLL_GetStoreMgrInfo", "SysBLL_AddStoreMgrInfo", "SysBLL_UpdateSendStatus",
    "SysBLL_UserIsUsed", "SysBLL_IsHaveViewRes", "SysBLL_CheckUserResource",
    "SysBLL_CheckEveryMonthBills", "SysBLL_CheckCaleIsUse", "SysBLL_DeleteCaleUsed",
    "SysBLL_InsertCaleUsed", "SysBLL_GetTableFieldString", "SysBLL_GetTotalBillCounts",
    "SysBLL_GetLastBillDate", "SysBLL_MergeFieldSpace",
    // Exten_
    "Exten_GetPopupProdList", "Exten_SqlHasResult", "Exten_LoadProdUnitCache",
    // ware_
    "ware_GetWarehouselist", "ware_DeleteWarehouseByID", "ware_IsHaseExists", "ware_IsHappend",
    "ware_DeleteWarehouse", "ware_AddWarehouse", "ware_UpdateWarehouse", "ware_AddWarehouseByBill",
    "ware_GetSystemWarehouseName",
    // Allocate_
    "Allocate_GetBillDataByBillID", "Allocate_CheckBillCode", "Allocate_QueryBillItemByCode",
    "Allocate_UpdateBillComName", "Allocate_UpdateBillProName", "Allocate_QueryBillByCode",
    "Allocate_QuryBillList", "Allocate_QuryBillItemList", "Allocate_QueryBillByProductID",
    "Allocate_QueryBillItemByID", "Allocate_QueryBillByID", "Allocate_InsertVirtualBill",
    "Allocate_UpdateVirtualBill", "Allocate_DeleteBillByID", "Allocate_UpdateBillByID",
    "Allocate_InsertBill", "Allocate_InsertPrintData", "Allocate_InsertAllocateListPrintData",
    "Allocate_GetLastProductCost",
    // update_
    "update_GetVersionDataByID", "update_UpdateByID", "update_DeleteByID", "update_AddVersionInfo",
    "update_GetVersion", "update_IsExistRec", "update_GetSMSTempletInfo", "update_AddSMSTemplet",
    "update_IsExistSMSTempletByTittle", "update_DeleteSMSTempletByTittle",
    "update_GetMsgTempOrderInfo", "update_GetMsgTempOrderByStatus", "update_AddMsgTempOrder",
    "update_IsExistMsgTempOrderByMsgTempTitle", "update_IsExistMsgTempOrderByOrderCode",
    "update_DeleteMsgTempOrderByMsgTempTitle", "update_UpdateMsgTempOrder",
};

// Slot of a name that comes from data; nothing when the name is not in the table.
constexpr std::optional<std::size_t> FindProviderName(std::string_view name) {
    // Compares whole names, case included, from the front: "RunSQLScript" stops at slot 9 and is
    // not taken for "RunSQLScript2" at 12, while "initialize" matches nothing. Were a name listed
    // twice, the first slot would be the one returned, though Load would bind both. A name that is
    // not in the table costs a comparison with every entry, so code that needs a slot repeatedly
    // does better to keep the number than to search again.
    for (std::size_t i = 0; i < kProviderNames.size(); ++i) {
        if (kProviderNames[i] == name) return i;
    }
    // An empty optional rather than a number, because 0 is a real slot, that of Initialize. The
    // caller has to test the result before passing it to Entry or Bound, which take a plain slot
    // number.
    return std::nullopt;
}

// Slot of a name written in the code: a name that is not in the table does not compile, so no
// call can reach past the table.
consteval std::size_t ProviderNameIndex(std::string_view name) {
    // Runs in the compiler, which works only while FindProviderName stays constexpr and the table
    // is a constant. The argument must be a constant too: a name held in a run-time string is
    // rejected even when it is in the table, and has to go through FindProviderName instead.
    const std::optional<std::size_t> slot = FindProviderName(name);
    // This throw is not meant to run: a consteval call that reaches it is no constant expression,
    // so the compiler rejects the call, as it would for "Initialise". No caller needs a handler
    // for it. The check covers the table only. Whether the loaded library exports the name is
    // known at run time, when Load may have left the slot empty, so the pointer from Entry or
    // Bound still needs a test for nullptr.
    if (!slot) throw "not a provider function name";
    // The slot is below kProviderNames.size() by now, for example 3 for "CloseDBConnection". That
    // is why CProviderApi::Load can index its entries with the slot of "Initialize" without a
    // bounds check: the entry array has the same size as the table.
    return *slot;
}

}  // namespace ledgerhub::db
